#!/usr/bin/env python3
"""mlx-lm with its quantized layers accumulated in float32: the reference for
the 8-bit kernels. MLX's own CPU kernel sums bfloat16 products in bfloat16,
which moves SmolLM2's logits by several units; GPU kernels and ours sum in
float32 and round once.

  float_reference.py MODEL --text TEXT --out PREFIX [--steps 32] [--plain | --float32]
      PREFIX.json: {"ids", "greedy", "width"}; PREFIX.f32: the prompt's
      logits [len(ids), width]. --plain keeps MLX's own kernel. --float32
      runs the whole model in float32 (the same 8-bit codes, with scales,
      biases, norms and activations in float32): the nearest thing to exact
      arithmetic, against which the bfloat16 runs' rounding is measured.
"""
import argparse
import json
import sys


def float_accumulation():
    import mlx.core as mx
    import mlx.nn as nn

    def product(layer, x):
        f32 = mx.float32
        y = mx.quantized_matmul(x.astype(f32), layer["weight"], layer["scales"].astype(f32),
                                layer["biases"].astype(f32), transpose=True, group_size=layer.group_size,
                                bits=layer.bits)
        return y.astype((x[..., :1] * layer["scales"][:1, :1]).dtype)

    def linear(self, x):
        y = product(self, x)
        return y + self["bias"] if "bias" in self else y

    nn.QuantizedLinear.__call__ = linear
    nn.QuantizedEmbedding.as_linear = product


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("model")
    parser.add_argument("--text", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--steps", type=int, default=32)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--float32", action="store_true")
    args = parser.parse_args()

    import mlx.core as mx
    import numpy as np
    from mlx_lm import load
    from mlx_lm.generate import generate_step
    from mlx_lm.models.cache import make_prompt_cache
    from mlx.utils import tree_map

    if not args.plain:
        float_accumulation()
    model, tokenizer = load(args.model)
    if args.float32:
        model.update(tree_map(lambda a: a.astype(mx.float32) if mx.issubdtype(a.dtype, mx.floating) else a,
                              model.parameters()))
    ids = tokenizer.encode(args.text, add_special_tokens=False)
    logits = model(mx.array([ids]), cache=make_prompt_cache(model))[0].astype(mx.float32)
    mx.eval(logits)
    np.asarray(logits).astype("<f4").tofile(args.out + ".f32")
    greedy = [int(t) for t, _ in generate_step(mx.array(ids), model, max_tokens=args.steps,
                                                sampler=lambda x: mx.argmax(x, axis=-1))]
    with open(args.out + ".json", "w") as f:
        json.dump({"ids": ids, "greedy": greedy, "width": int(logits.shape[-1])}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
