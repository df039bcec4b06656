/*
 * Reduces digests to one root by padding to a power of two with the pad leaf and hashing pairs
 * level by level, two buffers trading roles each round.
 */
#include "crypto/merkle.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::crypto {

namespace {

constexpr std::string_view kPadLeafTag = "QOB_PAD_LEAF_V1";
constexpr std::string_view kNodeTag = "QOB_NODE_V1";

}  // namespace

const MerkleLeaf& merkle_pad_leaf() {
  static const MerkleLeaf pad = base::sha256(kPadLeafTag);
  return pad;
}

MerkleLeaf merkle_root_of_leaves(std::span<const MerkleLeaf> leaves) {
  if (leaves.empty()) return merkle_pad_leaf();
  if (leaves.size() == 1) return leaves.front();

  // At least two leaves remain; 5 leaves give width 8 with three pad leaves, so three rounds
  // follow.
  std::size_t width = 2;
  while (width < leaves.size()) width *= 2;
  std::vector<MerkleLeaf> level(width, merkle_pad_leaf());
  std::copy(leaves.begin(), leaves.end(), level.begin());
  std::vector<MerkleLeaf> parents(width / 2);

  // Each level is written into the buffer the level below was read from.
  base::Sha256 hasher;
  while (width > 1) {
    for (std::size_t i = 0; i < width / 2; ++i) {
      hasher.update(kNodeTag);
      hasher.update(level[2 * i]);
      hasher.update(level[2 * i + 1]);
      parents[i] = hasher.finish();
    }
    width /= 2;
    // The new parents become the next level; entries past width / 2 are never read again.
    std::swap(level, parents);
  }
  return level.front();
}

}  // namespace veltrane::crypto
