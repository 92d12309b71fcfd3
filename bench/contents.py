#!/usr/bin/env python3
"""Puts a contents list of its sections under the first paragraph of a benchmarks
file (replacing the one there), so that every run of bench/run or
bench/run-network leaves one. Usage: contents.py FILE"""
import re
import sys

START, END = "<!-- contents -->", "<!-- end of contents -->"


def anchor(title):
    return re.sub(r"[^a-z0-9 -]", "", title.lower()).replace(" ", "-")


def main(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(re.escape(START) + r".*?" + re.escape(END) + r"\n\n", "", text, flags=re.S)
    items = [f"- [{t}](#{anchor(t)})" for t in re.findall(r"^## (.+)$", text, flags=re.M)]
    block = "\n".join([START, "Contents:", ""] + items + [END]) + "\n\n"
    head, sep, rest = text.partition("\n\n")  # the title
    intro, sep2, rest2 = rest.partition("\n\n")  # the paragraph under it
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + sep + intro + sep2 + block + rest2)


if __name__ == "__main__":
    main(sys.argv[1])
