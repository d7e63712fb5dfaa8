#!/usr/bin/env python3
"""Runs one realistic request -- a page context already held in the cache
(500 tokens), 30 new tokens, 24 generated greedily -- on our runtime and its
peers, each in its own process on the same token ids, and prints time to
first token, prefill and decode rates with the ratios between them, the
memory-bandwidth limit of decoding and peak memory.

  bench/model-bench [--models smollm2,smollm3] [--threads N] [--skip mlx-lm,llama.cpp]

Peers: mlx-lm on the same MLX and the same 8-bit weights; llama.cpp through
llama-cpp-python at the same thread count, on a Q8_0 GGUF written from the
same checkpoint by bench/hf_to_gguf.py (the hub serves no GGUF to this
machine). mlx-lm's CPU path is so slow (about one token a second on the
135M model, twenty on the 3B) that it reads the context with float32 scales
(untimed) and, on models of a billion parameters or more, runs a short
prompt of 16 + 4 tokens with 3 generated; its rates stay comparable, its
time to first token does not.
"""
import argparse
import json
import os
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PY = sys.executable
CACHE = os.environ.get("QUENBROOK_TEST_MODELS", os.path.expanduser("~/.cache/quenbrook-test-models"))

MODELS = {
    "smollm2": {"repo": "HuggingFaceTB/SmolLM2-135M-Instruct", "name": "SmolLM2-135M-Instruct"},
    "smollm3": {"repo": "HuggingFaceTB/SmolLM3-3B", "name": "SmolLM3-3B"},
}


def log(msg):
    print(f"model-bench: {msg}", file=sys.stderr, flush=True)


def run_json(cmd):
    log(" ".join(cmd))
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def prepare(key):
    entry = MODELS[key]
    folder = subprocess.run([PY, os.path.join(TOP, "scripts/fetch-test-model"), entry["repo"]], check=True,
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    mlx8 = os.path.join(CACHE, "converted", entry["name"] + "-8bit-g64")
    if not os.path.isdir(mlx8):
        log(f"converting {entry['repo']} to MLX 8-bit")
        subprocess.run([PY, os.path.join(TOP, "engine/models/testing/reference.py"), "convert", folder, mlx8,
                        "--bits", "8", "--group-size", "64"], check=True)
    gguf = os.path.join(CACHE, "converted", entry["name"] + "-q8_0.gguf")
    if not os.path.isfile(gguf):
        log(f"writing {gguf}")
        subprocess.run([PY, os.path.join(TOP, "bench/hf_to_gguf.py"), folder, gguf], check=True)
    prompt = os.path.join(CACHE, "converted", entry["name"] + "-bench-prompt.json")
    subprocess.run([PY, os.path.join(TOP, "bench/peers.py"), "prompt", folder, prompt], check=True)
    with open(os.path.join(folder, "config.json")) as f:
        config = json.load(f)
    return folder, mlx8, gguf, prompt, config


def rate(x):
    return f"{x:.1f}" if x >= 10 else f"{x:.3f}"


def compare(ours, peer, lower_is_better=False):
    """Ours against a peer as a plain ratio with the word that fits:
    "2.8x slower", "1.3x faster"; "as fast" when they round to the same."""
    if not ours or not peer:
        return "-"
    better = ours / peer if not lower_is_better else peer / ours
    if f"{better:.1f}" == "1.0" or f"{1 / better:.1f}" == "1.0":
        return "as fast"
    return f"{better:.1f}x faster" if better > 1 else f"{1 / better:.1f}x slower"


def bench(key, args):
    folder, mlx8, gguf, prompt, config = prepare(key)
    build = os.environ.get("QUENBROOK_BUILD_DIR", os.path.join(TOP, "build"))
    results = [run_json([os.path.join(build, "bench/quen_bench_model"), mlx8, prompt, "--threads", str(args.threads)])]
    ours = results[0]
    big = ours["weights_bytes"] > 1e9
    if "llama.cpp" not in args.skip:
        results.append(run_json([PY, os.path.join(TOP, "bench/peers.py"), "llama-cpp", gguf, prompt,
                                 "--threads", str(args.threads)]))
    if "mlx-lm" not in args.skip:
        cmd = [PY, os.path.join(TOP, "bench/peers.py"), "mlx-lm", mlx8, prompt, "--reps", "1", "--warmup", "0",
               "--cold-reps", "0"]
        if big:
            cmd += ["--context-tokens", "16", "--new-tokens", "4", "--steps", "3"]
        results.append(run_json(cmd))

    limit = ours["triad_gbs"] * 1e9 / ours["weights_bytes"]
    print(f"\n== {MODELS[key]['name']} at 8 bits ({config.get('model_type')}), {args.threads} threads, "
          f"kernels {ours['kernels']}")
    print(f"   weights {ours['weights_bytes'] / 2**20:.0f} MiB, KV cache {ours['kv_bytes'] / 2**20:.1f} MiB; "
          f"bandwidth triad {ours['triad_gbs']:.1f} GB/s (read {ours['read_gbs']:.1f}) -> decode limit "
          f"{limit:.1f} tok/s")
    print(f"   {'runtime':<12} {'TTFT ms':>9} {'prefill tok/s':>14} {'decode tok/s':>13} {'peak MiB':>9}  note")
    for r in results:
        note = []
        if r.get("prefill_from_warm"):
            note.append("prefill rate from the warm prefill")
        if r["runtime"] == "mlx-lm" and big:
            note.append("short prompt 16+4, 3 generated")
        peak = r.get("peak_mlx_mb") or r.get("peak_rss_mb")
        print(f"   {r['runtime']:<12} {r['ttft_ms']:>9.1f} {rate(r['prefill_tps']):>14} {rate(r['decode_tps']):>13} "
              f"{peak:>9.0f}  {'; '.join(note)}")
    print("   ours against each peer:")
    for r in results[1:]:
        print(f"     vs {r['runtime']:<10} decode {compare(ours['decode_tps'], r['decode_tps'])}, "
              f"prefill {compare(ours['prefill_tps'], r['prefill_tps'])}, "
              f"TTFT {compare(ours['ttft_ms'], r['ttft_ms'], lower_is_better=True)}")
    print(f"     decode at {100 * ours['decode_tps'] / limit:.0f}% of the bandwidth limit")
    need = (ours["weights_bytes"] + ours["kv_bytes"]) / 2**20
    print(f"     peak memory {ours['peak_mlx_mb']:.0f} MiB (MLX) / {ours['peak_rss_mb']:.0f} MiB (process) = "
          f"{ours['peak_mlx_mb'] / need:.2f}x / {ours['peak_rss_mb'] / need:.2f}x the weights plus KV cache "
          f"(process {ours['start_rss_mb']:.0f} MiB at start, {ours['loaded_rss_mb']:.0f} MiB once loaded)")
    same = [r["runtime"] for r in results[1:] if r["greedy"][:len(ours["greedy"])] == ours["greedy"][:len(r["greedy"])]]
    print(f"     greedy tokens identical to ours: {', '.join(same) if same else 'none'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--models", default="smollm2,smollm3")
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--skip", default="")
    args = parser.parse_args()
    args.skip = [s for s in args.skip.split(",") if s]
    for key in args.models.split(","):
        bench(key, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
