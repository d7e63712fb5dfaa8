#!/usr/bin/env python3
"""Reference sentence vectors: the hub's ONNX export of a sentence-transformers
model run by onnxruntime, tokenized by the tokenizers library, mean-pooled over
the attention mask and L2-normalised, as sentence-transformers does.

usage: embedding_reference.py ONNX_FOLDER TOKENIZER_FOLDER [--max-tokens N] [--repeat R] [--threads T]
Reads a JSON list of texts on stdin; prints {"vectors": [...], "seconds": s},
where `seconds` is the median time of R passes over all texts (after one
warm-up pass when R > 1), run on
T threads (0: onnxruntime's default, all cores).
"""
import argparse
import json
import os
import sys
import time

import numpy as np
import onnxruntime
from tokenizers import Tokenizer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("onnx_folder")
    parser.add_argument("tokenizer_folder")
    parser.add_argument("--max-tokens", type=int, default=256)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--threads", type=int, default=0)
    args = parser.parse_args()
    texts = json.load(sys.stdin)

    tokenizer = Tokenizer.from_file(os.path.join(args.tokenizer_folder, "tokenizer.json"))
    tokenizer.no_padding()
    tokenizer.enable_truncation(args.max_tokens)
    options = onnxruntime.SessionOptions()
    if args.threads > 0:
        options.intra_op_num_threads = args.threads
        options.inter_op_num_threads = 1
    session = onnxruntime.InferenceSession(os.path.join(args.onnx_folder, "onnx", "model.onnx"),
                                           sess_options=options, providers=["CPUExecutionProvider"])
    names = {i.name for i in session.get_inputs()}

    def embed(text):
        enc = tokenizer.encode(text)
        ids = np.array([enc.ids], dtype=np.int64)
        feeds = {"input_ids": ids, "attention_mask": np.ones_like(ids)}
        if "token_type_ids" in names:
            feeds["token_type_ids"] = np.zeros_like(ids)
        hidden = session.run(None, feeds)[0][0]
        mean = hidden.mean(axis=0)
        return (mean / max(np.linalg.norm(mean), 1e-12)).tolist()

    if args.repeat > 1:
        vectors = [embed(t) for t in texts]
    times = []
    for _ in range(max(1, args.repeat)):
        start = time.perf_counter()
        vectors = [embed(t) for t in texts]
        times.append(time.perf_counter() - start)
    seconds = sorted(times)[len(times) // 2]
    json.dump({"vectors": vectors, "seconds": seconds}, sys.stdout)


if __name__ == "__main__":
    main()
