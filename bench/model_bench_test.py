#!/usr/bin/env python3
"""How model-bench words ours against a peer."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model_bench import compare, compare_rounds, median_result  # noqa: E402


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


class Rounds(unittest.TestCase):
    def test_ratio_is_the_median_of_the_rounds_with_its_range(self):
        cases = [
            # (ours, peer) per round, lower is better, words
            ([(90.0, 100.0), (120.0, 100.0), (100.0, 80.0)], False, "1.2x faster (1.20, 0.90-1.25)"),
            ([(50.0, 40.0), (44.0, 40.0), (60.0, 40.0)], True, "1.2x slower (1.25, 1.10-1.50)"),
            ([(100.0, 100.0)], False, "as fast (1.00, 1.00-1.00)"),
            ([(100.0, 100.0), (0.0, 90.0)], False, "-"),  # a round without a figure
        ]
        for pairs, lower, words in cases:
            with self.subTest(pairs=pairs, lower=lower):
                self.assertEqual(compare_rounds(pairs, lower_is_better=lower), words)

    def test_table_shows_each_figure_as_its_median(self):
        rounds = [{"runtime": "ours", "ttft_ms": t, "decode_tps": d, "greedy": [1, 2]}
                  for t, d in ((50.0, 90.0), (70.0, 110.0), (60.0, 80.0))]
        folded = median_result(rounds)
        self.assertEqual((folded["ttft_ms"], folded["decode_tps"], folded["greedy"]), (60.0, 90.0, [1, 2]))


if __name__ == "__main__":
    unittest.main()
