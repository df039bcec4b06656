/*
 * Checks merkle_root_of_leaves against roots built here by hand. Leaves are SHA-256 of one
 * character, and node hashes a tagged concatenation of two children without using the tree code.
 * The tests cover the empty list, a single leaf, and padding with the pad leaf up to the next
 * power of two.
 */
#include "crypto/merkle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::crypto {
namespace {

MerkleLeaf leaf(char fill) {
  return base::sha256(std::string(1, fill));
}

std::string bytes_of(const MerkleLeaf& l) {
  return std::string(l.begin(), l.end());
}

// The parent node computed independently of the tree code.
MerkleLeaf node(const MerkleLeaf& left, const MerkleLeaf& right) {
  // The left child comes first, so swapping children changes the parent; the last check of
  // PadsToAPowerOfTwo relies on this.
  return base::sha256("QOB_NODE_V1" + bytes_of(left) + bytes_of(right));
}

TEST(Merkle, EmptyListGivesThePadLeaf) {
  const MerkleLeaf pad = base::sha256("QOB_PAD_LEAF_V1");
  EXPECT_EQ(merkle_pad_leaf(), pad);
  // Both calls return the same address, so the pad leaf is one shared object rather than one
  // rebuilt on each call.
  EXPECT_EQ(&merkle_pad_leaf(), &merkle_pad_leaf());
  EXPECT_EQ(merkle_root_of_leaves({}), pad);
}

TEST(Merkle, OneLeafIsItsOwnRoot) {
  const std::vector<MerkleLeaf> one = {leaf('a')};
  EXPECT_EQ(merkle_root_of_leaves(one), leaf('a'));
  const std::vector<MerkleLeaf> pad = {merkle_pad_leaf()};
  EXPECT_EQ(merkle_root_of_leaves(pad), merkle_pad_leaf());
}

TEST(Merkle, PadsToAPowerOfTwo) {
  const MerkleLeaf a = leaf('a'), b = leaf('b'), c = leaf('c'), d = leaf('d'), e = leaf('e');
  const MerkleLeaf p = merkle_pad_leaf();
  EXPECT_EQ(merkle_root_of_leaves(std::vector{a, b}), node(a, b));
  EXPECT_EQ(merkle_root_of_leaves(std::vector{a, b, c}), node(node(a, b), node(c, p)));
  EXPECT_EQ(merkle_root_of_leaves(std::vector{a, b, c}),
            merkle_root_of_leaves(std::vector{a, b, c, p}));
  EXPECT_EQ(merkle_root_of_leaves(std::vector{a, b, c, d}), node(node(a, b), node(c, d)));
  EXPECT_EQ(merkle_root_of_leaves(std::vector{a, b, c, d, e}),
            node(node(node(a, b), node(c, d)), node(node(e, p), node(p, p))));
  EXPECT_NE(merkle_root_of_leaves(std::vector{a, b}), merkle_root_of_leaves(std::vector{b, a}));
}

}  // namespace
}  // namespace veltrane::crypto
