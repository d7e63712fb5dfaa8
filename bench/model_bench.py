#!/usr/bin/env python3
"""Runs one realistic request -- a page context already held in the cache
(500 tokens), 30 new tokens, 24 generated greedily -- on our runtime and its
peers, each in its own process on the same token ids, and prints time to
first token, prefill and decode rates with the ratios between them, the
memory-bandwidth limit of decoding and peak memory.

  bench/model-bench [--models smollm2,smollm3] [--threads N] [--rounds 3] [--skip mlx-lm,llama.cpp]

Ours and the peers run in alternating rounds (ours, each peer, ours, ...),
so a change of load on the machine falls on every runtime alike. The table
shows each runtime's median over the rounds; each ratio is the median of the
rounds' ratios, with its range (min-max) over the rounds. mlx-lm, minutes
per request on the CPU, runs once and is set against the median of ours.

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
import statistics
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


def ratio_range(pairs):
    """The median, min and max of ours/peer over the rounds, or None when a
    round lacks a figure."""
    values = sorted(o / p for o, p in pairs if o and p)
    if len(values) != len(pairs) or not values:
        return None
    return statistics.median(values), values[0], values[-1]


def compare_rounds(pairs, lower_is_better=False):
    """Ours against a peer over the rounds: the words for the median ratio
    and the ratio ours/peer as median (min-max), e.g.
    "1.1x slower (0.91, 0.85-0.98)"."""
    r = ratio_range(pairs)
    if r is None:
        return "-"
    mid, low, high = r
    words = compare(mid, 1.0, lower_is_better)
    return f"{words} ({mid:.2f}, {low:.2f}-{high:.2f})"


def median_result(rounds):
    """One runtime's rounds folded into one result: the median of each timed
    figure, the first round's other fields."""
    out = dict(rounds[0])
    for field in ("ttft_ms", "prefill_tps", "decode_tps", "warm_prefill_tps", "peak_rss_mb", "peak_mlx_mb",
                  "triad_gbs", "read_gbs"):
        values = [r[field] for r in rounds if r.get(field) is not None]
        if values:
            out[field] = statistics.median(values)
    return out


def bench(key, args):
    folder, mlx8, gguf, prompt, config = prepare(key)
    build = os.environ.get("QUENBROOK_BUILD_DIR", os.path.join(TOP, "build"))
    commands = {"ours": [os.path.join(build, "bench/quen_bench_model"), mlx8, prompt, "--threads", str(args.threads)]}
    if "llama.cpp" not in args.skip:
        commands["llama.cpp"] = [PY, os.path.join(TOP, "bench/peers.py"), "llama-cpp", gguf, prompt,
                                 "--threads", str(args.threads)]
    big = None
    rounds = {}
    for n in range(args.rounds):
        log(f"round {n + 1} of {args.rounds}")
        for name, cmd in commands.items():
            rounds.setdefault(name, []).append(run_json(cmd))
        if big is None:
            big = rounds["ours"][0]["weights_bytes"] > 1e9
            if "mlx-lm" not in args.skip:
                cmd = [PY, os.path.join(TOP, "bench/peers.py"), "mlx-lm", mlx8, prompt, "--reps", "1", "--warmup",
                       "0", "--cold-reps", "0"]
                if big:
                    cmd += ["--context-tokens", "16", "--new-tokens", "4", "--steps", "3"]
                commands["mlx-lm"] = cmd
                rounds["mlx-lm"] = [run_json(cmd)]
    names = list(rounds)
    results = [median_result(rounds[name]) for name in names]
    ours = results[0]

    def limit_of(r):
        return r["triad_gbs"] * 1e9 / r["weights_bytes"]

    limit = limit_of(ours)
    print(f"\n== {MODELS[key]['name']} at 8 bits ({config.get('model_type')}), {args.threads} threads, "
          f"kernels {ours['kernels']}, median of {args.rounds} alternating rounds")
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
    print("   ours against each peer, ratio ours/peer as median (min-max) over the rounds"
          " (TTFT: above 1 is ours slower):")
    for name in names[1:]:
        # A peer that ran once (mlx-lm) is set against the median of ours.
        mine = rounds["ours"] if len(rounds[name]) == len(rounds["ours"]) else [ours]
        pairs = lambda field: list(zip([o[field] for o in mine], [p[field] for p in rounds[name]]))
        print(f"     vs {name:<10} decode {compare_rounds(pairs('decode_tps'))}, "
              f"prefill {compare_rounds(pairs('prefill_tps'))}, "
              f"TTFT {compare_rounds(pairs('ttft_ms'), lower_is_better=True)}")
    shares = {name: sorted(100 * p["decode_tps"] / limit_of(o) for o, p in zip(rounds["ours"], rounds[name]))
              for name in names if len(rounds[name]) == len(rounds["ours"])}
    print("     decode at " + ", ".join(
        f"{statistics.median(v):.0f}% ({v[0]:.0f}-{v[-1]:.0f}) ({name})" for name, v in shares.items())
        + " of the bandwidth limit")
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
    parser.add_argument("--rounds", type=int, default=3, help="alternating rounds of ours and each peer")
    parser.add_argument("--skip", default="")
    args = parser.parse_args()
    args.skip = [s for s in args.skip.split(",") if s]
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    for key in args.models.split(","):
        bench(key, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
