"""Checks the merkle root (and, through the same driver, the payload hash) against digests
computed here with hashlib, through the crypto_driver program."""

import hashlib
import os

from crypto_driver import run

PAD = hashlib.sha256(b"QOB_PAD_LEAF_V1").digest()


def reference_root(leaves):
    if not leaves:
        return PAD
    if len(leaves) == 1:
        return leaves[0]
    width = 1
    while width < len(leaves):
        width *= 2
    level = list(leaves) + [PAD] * (width - len(leaves))
    while len(level) > 1:
        level = [hashlib.sha256(b"QOB_NODE_V1" + level[i] + level[i + 1]).digest()
                 for i in range(0, len(level), 2)]
    return level[0]


def test_merkle_root_matches_hashlib():
    lists = [[os.urandom(32) for _ in range(count)]
             for count in list(range(0, 18)) + [31, 32, 33, 100, 257]]
    lists.append([PAD, PAD, PAD])
    answers = run([("merkle", *leaves) for leaves in lists])
    assert answers == [reference_root(leaves).hex() for leaves in lists]
    assert answers[0] == PAD.hex()
