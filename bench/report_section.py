"""One section of docs/benchmarks.md, between its markers, for the scripts
that write one: the text there is replaced, or the section appended."""
import os


def write_section(path, begin, end, section):
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        tail = rest.split(end, 1)[1].lstrip("\n")
        text = head + section + tail
    else:
        text = text.rstrip("\n") + "\n\n" + section
    open(path, "w", encoding="utf-8").write(text)
