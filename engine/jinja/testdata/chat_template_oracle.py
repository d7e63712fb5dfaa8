"""Reference renderings of chat templates, for the template engine's parity tests.

The reference is the environment that transformers builds for
apply_chat_template (its sandbox, tojson, raise_exception, strftime_now,
generation blocks and loop controls), not plain jinja2.

Reads a JSON request from the file named by argv[1]:
  {"cases": [case, ...]}
where a case is either
  {"template": text, "vars": {...}}    rendered in that environment with vars, or
  {"folder": path, "messages": [...], "kwargs": {...}}
                                       the model folder's own tokenizer's
                                       apply_chat_template(messages, tokenize=False,
                                       add_generation_prompt=True, **kwargs),
and prints JSON: one {"text": rendered} or {"error": message, "type": name}
per case. A template's own raise_exception gives the type "TemplateError".
"""
import json
import os
import sys

os.environ.setdefault("TRANSFORMERS_VERBOSITY", "error")

from transformers import AutoTokenizer  # noqa: E402
from transformers.utils.chat_template_utils import _compile_jinja_template  # noqa: E402


def render(case, tokenizers):
    if "folder" in case:
        folder = case["folder"]
        if folder not in tokenizers:
            tokenizers[folder] = AutoTokenizer.from_pretrained(folder)
        return tokenizers[folder].apply_chat_template(
            case["messages"], tokenize=False, add_generation_prompt=True, **case.get("kwargs", {})
        )
    return _compile_jinja_template(case["template"]).render(**case["vars"])


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    out = []
    tokenizers = {}
    for case in request["cases"]:
        try:
            out.append({"text": render(case, tokenizers)})
        except Exception as e:  # noqa: BLE001 - any failure is the expected outcome
            out.append({"error": str(e), "type": type(e).__name__})
    json.dump(out, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
