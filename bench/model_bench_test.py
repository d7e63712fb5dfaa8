#!/usr/bin/env python3
"""How model-bench words ours against a peer."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model_bench import compare  # noqa: E402


class Compare(unittest.TestCase):
    def test_words_follow_which_side_is_better(self):
        cases = [
            # ours, peer, lower is better, words
            (47.6, 122.6, False, "2.6x slower"),
            (122.6, 47.6, False, "2.6x faster"),
            (111.0, 40.0, True, "2.8x slower"),  # a time to first token 2.8 times the peer's
            (40.0, 52.0, True, "1.3x faster"),
            (100.0, 98.0, False, "as fast"),
            (100.0, 104.0, True, "as fast"),
            (0.0, 12.0, False, "-"),
        ]
        for ours, peer, lower, words in cases:
            with self.subTest(ours=ours, peer=peer, lower=lower):
                self.assertEqual(compare(ours, peer, lower_is_better=lower), words)


if __name__ == "__main__":
    unittest.main()
