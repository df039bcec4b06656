// The merkle root of an ordered list of 32-byte digests, padded to a power of two.
#pragma once

#include <span>

#include "base/hash.h"

namespace veltrane::crypto {

using MerkleLeaf = base::Sha256Digest;

// SHA-256 of "QOB_PAD_LEAF_V1": fills the bottom level up to a power of two, and is the root
// of the empty list. Computed once per process.
const MerkleLeaf& merkle_pad_leaf();

// The root: the pad leaf for no leaves, the leaf itself for one; otherwise the leaves padded
// with pad leaves to the next power of two, and each parent SHA-256("QOB_NODE_V1" || left ||
// right). Leaves are used as given, not hashed again.
MerkleLeaf merkle_root_of_leaves(std::span<const MerkleLeaf> leaves);

}  // namespace veltrane::crypto
