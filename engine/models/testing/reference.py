#!/usr/bin/env python3
"""mlx-lm as the reference for the C++ models, run through the project's venv.

  reference.py convert SRC DST [--bits 8] [--group-size 64]
      quantizes the Hugging Face checkpoint SRC into DST with mlx-lm's own
      converter; does nothing when DST exists. DST appears whole or not at all.
  reference.py run MODEL --text TEXT --out PREFIX [--steps 32]
      writes PREFIX.f32 (the prompt's logits, float32, [len(ids), width]) and
      then PREFIX.json ({"ids": prompt ids, "greedy": greedily generated ids,
      "width"}); does nothing when PREFIX.json exists.
  reference.py synthetic DST --config JSON --ids 1,2,3 [--seed 0] [--hub-layout]
      builds the model of the config with random weights (quantized as the
      config's "quantization" block says, per-layer overrides included), saves
      it into DST as a checkpoint, loads it back with mlx-lm's loader and writes
      DST/logits.f32 ([len(ids), width]) and DST/width. With --hub-layout the
      checkpoint is saved as Hugging Face publishes that model type (names,
      tensor layouts and extra tensors that the loader's sanitizing undoes).
"""
import argparse
import json
import os
import shutil
import sys
import tempfile


def convert(args):
    if os.path.isdir(args.dst):
        return 0
    from mlx_lm import convert as mlx_convert
    parent = os.path.dirname(os.path.abspath(args.dst))
    os.makedirs(parent, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix=".convert-", dir=parent)
    out = os.path.join(scratch, "model")
    mlx_convert(args.src, mlx_path=out, quantize=True, q_group_size=args.group_size, q_bits=args.bits)
    try:
        os.rename(out, args.dst)
    except OSError:
        if not os.path.isdir(args.dst):
            raise
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def replace_with(path, write):
    tmp = f"{path}.{os.getpid()}.tmp"
    write(tmp)
    os.replace(tmp, path)


def run(args):
    if os.path.exists(args.out + ".json"):
        return 0
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    import mlx.core as mx
    import numpy as np
    from mlx_lm import load
    from mlx_lm.generate import generate_step
    from mlx_lm.models.cache import make_prompt_cache

    model, tokenizer = load(args.model)
    ids = tokenizer.encode(args.text, add_special_tokens=False)
    cache = make_prompt_cache(model)
    logits = model(mx.array([ids]), cache=cache)[0].astype(mx.float32)
    mx.eval(logits)
    replace_with(args.out + ".f32", lambda p: np.asarray(logits).astype("<f4").tofile(p))

    greedy = []
    for token, _ in generate_step(mx.array(ids), model, max_tokens=args.steps,
                                  sampler=lambda x: mx.argmax(x, axis=-1)):
        greedy.append(int(token))
    result = {"ids": ids, "greedy": greedy, "width": int(logits.shape[-1])}

    def write(p):
        with open(p, "w") as f:
            json.dump(result, f)
    replace_with(args.out + ".json", write)
    return 0


def hub_layout(config, weights):
    """The MLX-layout weights of a model as its Hugging Face checkpoint holds them."""
    import mlx.core as mx
    model_type = config["model_type"]
    out = {}
    for key, value in weights.items():
        if model_type == "lfm2" and "conv.weight" in key:
            value = value.swapaxes(1, 2)
        if model_type in ("gemma4", "mistral3"):
            if key.startswith("language_model.model."):
                key = "model.language_model." + key[len("language_model.model."):]
            elif key.startswith("language_model."):
                key = key[len("language_model."):]
        if model_type == "qwen3_5":
            if "conv1d.weight" in key:
                value = value.swapaxes(1, 2)
            shifted = (".input_layernorm.weight", ".post_attention_layernorm.weight",
                       "model.norm.weight", ".q_norm.weight", ".k_norm.weight")
            if value.ndim == 1 and key.endswith(shifted):
                value = value - 1.0
            if key.startswith("language_model.model."):
                key = "model.language_model." + key[len("language_model.model."):]
            elif key.startswith("language_model."):
                key = key[len("language_model."):]
        out[key] = value
    if model_type == "qwen3_5":
        # Tensors of the vision tower and the multi-token-prediction head.
        out["model.visual.patch_embed.proj.weight"] = mx.ones((8, 3, 2, 2))
        out["mtp.fc.weight"] = mx.ones((8, 8))
    if model_type == "gemma4":
        # The vision and audio towers, and keys and values of a layer that
        # reads an earlier layer's.
        for name in ("vision_tower.patch.weight", "audio_tower.conv.weight", "embed_vision.weight",
                     "embed_audio.weight"):
            out["model." + name] = mx.ones((8, 8))
        text = config["text_config"]
        if text.get("num_kv_shared_layers", 0) > 0:
            last = f"model.language_model.layers.{text['num_hidden_layers'] - 1}.self_attn."
            for name in ("k_proj.weight", "v_proj.weight", "k_norm.weight"):
                out[last + name] = mx.ones((8, 8))
    if model_type == "mistral3":
        out["model.vision_tower.patch_conv.weight"] = mx.ones((8, 3, 2, 2))
        out["model.multi_modal_projector.linear_1.weight"] = mx.ones((8, 8))
    return out


def synthetic(args):
    from pathlib import Path
    import mlx.core as mx
    import mlx.nn as nn
    import numpy as np
    from mlx.utils import tree_flatten, tree_map
    from mlx_lm.models.cache import make_prompt_cache
    from mlx_lm.utils import _get_classes, load_model

    config = json.loads(args.config)
    mx.random.seed(args.seed)
    model_class, args_class = _get_classes(config)
    model = model_class(args_class.from_dict(config))
    # Weights around the sizes real checkpoints have, norms near one.
    params = tree_map(lambda p: mx.random.normal(p.shape) * 0.2, model.parameters())
    model.update(params)
    for name, module in model.named_modules():
        if isinstance(module, nn.RMSNorm):
            module.weight = 1.0 + 0.1 * mx.random.normal(module.weight.shape)
    quant = config.get("quantization")
    if quant:
        overrides = {k: v for k, v in quant.items() if isinstance(v, dict)}
        nn.quantize(model, group_size=quant["group_size"], bits=quant["bits"],
                    class_predicate=lambda path, m: overrides.get(path, True) if hasattr(m, "to_quantized") else False)
    dst = Path(args.dst)
    dst.mkdir(parents=True, exist_ok=True)
    weights = dict(tree_flatten(model.parameters()))
    if hasattr(model, "sanitize"):
        weights = model.sanitize(weights)
    if args.hub_layout:
        weights = hub_layout(config, weights)
    mx.save_safetensors(str(dst / "model.safetensors"), weights)
    (dst / "config.json").write_text(json.dumps(config))

    loaded, _ = load_model(dst)
    ids = [int(t) for t in args.ids.split(",")]
    logits = loaded(mx.array([ids]), cache=make_prompt_cache(loaded))[0].astype(mx.float32)
    mx.eval(logits)
    np.asarray(logits).astype("<f4").tofile(dst / "logits.f32")
    (dst / "width").write_text(str(logits.shape[-1]))
    return 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("convert")
    c.add_argument("src")
    c.add_argument("dst")
    c.add_argument("--bits", type=int, default=8)
    c.add_argument("--group-size", type=int, default=64)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("--text", required=True)
    r.add_argument("--out", required=True)
    r.add_argument("--steps", type=int, default=32)
    y = sub.add_parser("synthetic")
    y.add_argument("dst")
    y.add_argument("--config", required=True)
    y.add_argument("--ids", required=True)
    y.add_argument("--seed", type=int, default=0)
    y.add_argument("--hub-layout", action="store_true")
    args = parser.parse_args()
    return {"convert": convert, "run": run, "synthetic": synthetic}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
