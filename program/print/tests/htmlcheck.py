#!/usr/bin/env python3
"""Checks exported pages: every element is closed, in order, and no id is used twice.

Usage: htmlcheck.py PAGE...  Prints one line per fault and exits with 1 when there is any.
"""
import re
import sys
from html.parser import HTMLParser

# Elements without an end tag.
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.ids = set()
        self.faults = []

    def where(self):
        line, column = self.getpos()
        return f"{line}:{column}"

    def note_id(self, attrs):
        for name, value in attrs:
            if name == "id":
                if value in self.ids:
                    self.faults.append(f"{self.where()}: id \"{value}\" used again")
                self.ids.add(value)

    def handle_starttag(self, tag, attrs):
        self.note_id(attrs)
        if tag not in VOID:
            self.stack.append((tag, self.where()))

    def handle_startendtag(self, tag, attrs):
        self.note_id(attrs)

    def handle_endtag(self, tag):
        if tag in VOID:
            self.faults.append(f"{self.where()}: end tag of the empty element <{tag}>")
            return
        if not self.stack:
            self.faults.append(f"{self.where()}: </{tag}> closes nothing")
            return
        open_tag, opened = self.stack[-1]
        if open_tag != tag:
            self.faults.append(f"{self.where()}: </{tag}> closes <{open_tag}> opened at {opened}")
            # Resynchronise on the nearest element of that name, if any.
            for i in range(len(self.stack) - 1, -1, -1):
                if self.stack[i][0] == tag:
                    del self.stack[i:]
                    return
            return
        self.stack.pop()

    def close(self):
        super().close()
        for tag, opened in self.stack:
            self.faults.append(f"<{tag}> opened at {opened} is never closed")


def encoding_of(data):
    match = re.search(rb"charset=([A-Za-z0-9_-]+)", data[:4096])
    return match.group(1).decode("ascii") if match else "utf-8"


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    checker = Checker()
    try:
        text = data.decode(encoding_of(data))
    except (UnicodeDecodeError, LookupError) as e:
        return [f"{path}: {e}"]
    checker.feed(text)
    checker.close()
    return [f"{path}:{fault}" for fault in checker.faults]


def main(paths):
    faults = []
    for path in paths:
        faults.extend(check(path))
    for fault in faults:
        print(fault)
    return 1 if faults or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
