# /// script
# requires-python = ">=3.9"
# dependencies = ["numpy>=1.24", "tokenizers==0.23.3", "safetensors>=0.4"]
# ///
"""Quenbrook's activity inspector.

Reads today's activity log (<app folder>/activity/yyyy-MM-dd.jsonl), embeds
the text of each window with the writing memory's sentence-embedding model
(<app folder>/models/all-MiniLM-L6-v2), and writes one HTML page: a timeline
of the windows and suggestions, and a map of the embedded texts. The page's
path is the last line printed; errors go to standard error, one line each.

The app folder is $QUENBROOK_HOME, else ~/.local/share/Quenbrook; the page
goes to its cache folder ($QUENBROOK_HOME/Caches, else ~/.cache/Quenbrook).
"""
import datetime
import html
import json
import math
import os
import sys

import numpy as np
from safetensors.numpy import load_file
from tokenizers import Tokenizer


def app_folder():
    home = os.environ.get("QUENBROOK_HOME")
    if home:
        return home
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "Quenbrook")


def cache_folder():
    home = os.environ.get("QUENBROOK_HOME")
    if home:
        return os.path.join(home, "Caches")
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "Quenbrook")


def read_records(path):
    records = []
    with open(path, "rb") as f:
        for raw in f:
            try:
                record = json.loads(raw.decode("utf-8", errors="replace"))
            except ValueError:
                continue
            if isinstance(record, dict):
                records.append(record)
    return records


def erf(x):
    # Abramowitz and Stegun 7.1.26, error below 1.5e-7.
    sign = np.sign(x)
    a = np.abs(x)
    t = 1.0 / (1.0 + 0.3275911 * a)
    y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * np.exp(-a * a)
    return sign * y


class Encoder:
    """A BERT encoder with mean pooling, as sentence-transformers runs it."""

    def __init__(self, folder):
        with open(os.path.join(folder, "config.json")) as f:
            self.config = json.load(f)
        weights = load_file(os.path.join(folder, "model.safetensors"))
        self.w = {(k[5:] if k.startswith("bert.") else k): v.astype(np.float32) for k, v in weights.items()}
        self.tokenizer = Tokenizer.from_file(os.path.join(folder, "tokenizer.json"))
        self.tokenizer.no_padding()
        self.tokenizer.no_truncation()
        self.max_tokens = self.config.get("max_position_embeddings", 512)
        try:
            with open(os.path.join(folder, "sentence_bert_config.json")) as f:
                self.max_tokens = min(self.max_tokens, int(json.load(f)["max_seq_length"]))
        except (OSError, ValueError, KeyError):
            pass
        self.normalize = False
        try:
            with open(os.path.join(folder, "modules.json")) as f:
                self.normalize = any(str(m.get("type", "")).endswith(".Normalize") for m in json.load(f))
        except (OSError, ValueError):
            pass

    def norm(self, x, name):
        eps = self.config.get("layer_norm_eps", 1e-12)
        mean = x.mean(-1, keepdims=True)
        var = ((x - mean) ** 2).mean(-1, keepdims=True)
        return (x - mean) / np.sqrt(var + eps) * self.w[name + ".weight"] + self.w[name + ".bias"]

    def dense(self, x, name):
        return x @ self.w[name + ".weight"].T + self.w[name + ".bias"]

    def embed(self, text):
        ids = self.tokenizer.encode(text).ids
        if not ids:
            return None
        if len(ids) > self.max_tokens:
            ids = ids[: self.max_tokens - 1] + ids[-1:]
        w = self.w
        n = len(ids)
        x = w["embeddings.word_embeddings.weight"][ids] + w["embeddings.position_embeddings.weight"][:n]
        x = x + w["embeddings.token_type_embeddings.weight"][0]
        x = self.norm(x, "embeddings.LayerNorm")
        heads = self.config["num_attention_heads"]
        size = x.shape[1] // heads
        for i in range(self.config["num_hidden_layers"]):
            p = "encoder.layer.%d." % i
            q = self.dense(x, p + "attention.self.query").reshape(n, heads, size).transpose(1, 0, 2)
            k = self.dense(x, p + "attention.self.key").reshape(n, heads, size).transpose(1, 0, 2)
            v = self.dense(x, p + "attention.self.value").reshape(n, heads, size).transpose(1, 0, 2)
            scores = q @ k.transpose(0, 2, 1) / math.sqrt(size)
            scores = np.exp(scores - scores.max(-1, keepdims=True))
            scores /= scores.sum(-1, keepdims=True)
            attended = (scores @ v).transpose(1, 0, 2).reshape(n, heads * size)
            x = self.norm(x + self.dense(attended, p + "attention.output.dense"), p + "attention.output.LayerNorm")
            h = self.dense(x, p + "intermediate.dense")
            h = 0.5 * h * (1.0 + erf(h / math.sqrt(2.0)))
            x = self.norm(x + self.dense(h, p + "output.dense"), p + "output.LayerNorm")
        v = x.mean(0)
        if self.normalize:
            v = v / max(float(np.linalg.norm(v)), 1e-12)
        return v


def project(vectors):
    """The first two principal components, scaled into the unit square."""
    if len(vectors) == 0:
        return np.zeros((0, 2))
    m = np.stack(vectors)
    m = m - m.mean(0)
    if len(vectors) == 1:
        return np.array([[0.5, 0.5]])
    _, _, vt = np.linalg.svd(m, full_matrices=False)
    xy = m @ vt[:2].T
    if xy.shape[1] < 2:
        xy = np.hstack([xy, np.zeros((len(xy), 1))])
    lo, hi = xy.min(0), xy.max(0)
    span = np.where(hi - lo > 1e-9, hi - lo, 1.0)
    return (xy - lo) / span


def esc(value):
    return html.escape(str(value), quote=True)


def page(day, records, windows, points):
    rows = []
    for r in records:
        kind = r.get("type", "")
        when = esc(r.get("ts", ""))
        if kind == "window":
            what = "%s — %s (%s, %s characters)" % (esc(r.get("app", "")), esc(r.get("title", "")),
                                                    esc(r.get("source", "")), len(str(r.get("text", ""))))
        elif kind == "suggest":
            options = r.get("options") if isinstance(r.get("options"), list) else []
            what = "%s in %s: %s" % (esc(r.get("mode", "")), esc(r.get("site", "") or r.get("app", "")),
                                     " | ".join(esc(o) for o in options))
        elif kind == "accept":
            what = "took %s in %s" % (esc(r.get("text", "")), esc(r.get("site", "") or r.get("app", "")))
        elif kind == "written":
            what = "%s in %s: %s" % (esc(r.get("ending", "")), esc(r.get("site", "") or r.get("app", "")),
                                     esc(r.get("text", "")))
        else:
            what = esc(json.dumps(r, ensure_ascii=False))
        rows.append("<tr class='%s'><td>%s</td><td>%s</td><td>%s</td></tr>" % (esc(kind), when, esc(kind), what))
    dots = []
    for (r, _), (x, y) in zip(windows, points):
        label = "%s — %s" % (r.get("app", ""), r.get("title", ""))
        cx, cy = 20 + x * 560, 20 + (1 - y) * 360
        dots.append("<circle cx='%.1f' cy='%.1f' r='5'><title>%s</title></circle>"
                    "<text x='%.1f' y='%.1f'>%s</text>" % (cx, cy, esc(label), cx + 8, cy + 4, esc(label[:60])))
    return """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Activity on %(day)s</title>
<style>
body { font: 13px system-ui, sans-serif; margin: 24px; color: #0a0a0a; }
table { border-collapse: collapse; width: 100%%; }
td { border-top: 1px solid #e5e5e5; padding: 4px 8px; vertical-align: top; }
tr.window td:nth-child(2) { color: #2563eb; } tr.suggest td:nth-child(2) { color: #737373; }
tr.accept td:nth-child(2) { color: #15803d; } tr.written td:nth-child(2) { color: #b45309; }
svg { border: 1px solid #e5e5e5; border-radius: 8px; } circle { fill: #2563eb; } text { font-size: 10px; }
</style></head><body>
<h1>Activity on %(day)s</h1>
<h2>Map of the windows</h2>
<p>%(count)d window texts embedded; nearby points read alike.</p>
<svg width="600" height="400">%(dots)s</svg>
<h2>Timeline</h2>
<table>%(rows)s</table>
</body></html>
""" % {"day": esc(day), "count": len(windows), "dots": "".join(dots), "rows": "".join(rows)}


def main():
    day = datetime.date.today().strftime("%Y-%m-%d")
    path = os.path.join(app_folder(), "activity", day + ".jsonl")
    if not os.path.isfile(path):
        print("Nothing in today's activity log (%s)" % path, file=sys.stderr)
        return 1
    model = os.path.join(app_folder(), "models", "all-MiniLM-L6-v2")
    if not os.path.isfile(os.path.join(model, "config.json")):
        print("No on-device embedding model for English", file=sys.stderr)
        return 2
    records = read_records(path)
    encoder = Encoder(model)
    windows = []
    for r in records:
        if r.get("type") != "window":
            continue
        text = "\n".join(str(r.get(k, "")) for k in ("title", "text") if r.get(k))
        vector = encoder.embed(text) if text else None
        if vector is not None:
            windows.append((r, vector))
    points = project([v for _, v in windows])
    out = os.path.join(cache_folder(), "inspector")
    os.makedirs(out, exist_ok=True)
    target = os.path.join(out, "activity-%s.html" % day)
    with open(target, "w", encoding="utf-8") as f:
        f.write(page(day, records, windows, points))
    print("%d records, %d windows embedded" % (len(records), len(windows)))
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
