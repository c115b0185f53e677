#!/usr/bin/env python3
"""Keeps, between "// clang-format off" and "// clang-format on", each place of a source where
clang-format 14 would undo its writer's line breaks in a way that reads worse: lines joined into one
longer than the limit (the rows of a nested braced list, the broken arguments of a nested call),
nested conditionals padded into columns, a continuation pushed far to the right, empty braces
spread over lines, or a reference or pointer declarator spaced as a binary operator. Other changes are left to clang-format.
Usage: keep-breaks.py [--limit N] [--dry-run] file..."""
import argparse
import difflib
import re
import subprocess
import sys

OFF, ON = "// clang-format off", "// clang-format on"
PADDED_CONDITIONAL = re.compile(r"\S {4,}[?:]")
DECLARATOR = re.compile(r"\w[&*]{1,2} \w")
SPACED_DECLARATOR = re.compile(r"\w [&*]{1,2} \w")


def indent(line):
    return len(line) - len(line.lstrip())


def worse(old, new, limit):
    """Why the formatted lines new read worse than the written lines old, or None."""
    if any(len(l) > max(limit, max(len(o) for o in old) + 8) for l in new):
        return "joined"
    if any(PADDED_CONDITIONAL.search(l) for l in new) and not any(PADDED_CONDITIONAL.search(l) for l in old):
        return "padded"
    deepest = max(indent(o) for o in old)
    if any(indent(l) > deepest + 16 for l in new if l.strip() and not l.lstrip().startswith("<<")):
        return "pushed"
    if any(a.strip() == "{" and b.strip() in ("}", "};") for a, b in zip(new, new[1:])):
        return "spread"
    def count(pattern, lines):
        return sum(len(pattern.findall(l)) for l in lines)
    if count(DECLARATOR, new) < count(DECLARATOR, old) and count(SPACED_DECLARATOR, new) > count(SPACED_DECLARATOR, old):
        return "misread"  # a reference or pointer declarator ("Group& q") read as a binary operator
    return None


def formatted(path, text):
    return subprocess.run(["clang-format", "--style=file", "--assume-filename=" + path], input=text,
                          capture_output=True, text=True, check=True).stdout


def mark_once(path, lines, limit):
    """The places of lines to keep, as (first, end, why), first to last."""
    after = formatted(path, "\n".join(lines)).split("\n")
    places = []
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, lines, after, autojunk=False).get_opcodes():
        if tag != "replace":
            continue
        why = worse(lines[i1:i2], after[j1:j2], limit)
        if why is None:
            continue
        if i1 > 0 and lines[i1 - 1].rstrip().endswith("\\"):
            continue  # inside a macro, where a comment line would end it
        if any(OFF in l or ON in l for l in lines[max(0, i1 - 1):i2 + 1]):
            continue
        places.append((i1, i2, why))
    return places


def mark(path, limit, dry):
    lines = open(path, encoding="utf-8").read().split("\n")
    count = 0
    # A kept place changes what clang-format makes of its neighbours: look again until none is left.
    for _ in range(4):
        places = mark_once(path, lines, limit)
        if not places:
            break
        for i1, i2, why in places:
            print(f"{path}:{i1 + 1}-{i2}: {why}")
        for i1, i2, _why in reversed(places):
            lead = lines[i1][:indent(lines[i1])]
            lines[i2:i2] = [lead + ON]
            lines[i1:i1] = [lead + OFF]
        count += len(places)
        if dry:
            break
    if count and not dry:
        open(path, "w", encoding="utf-8").write("\n".join(lines))
    return count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit", type=int, default=120)
    parser.add_argument("--dry-run", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    count = sum(mark(f, args.limit, args.dry_run) for f in args.files)
    if count:
        print(f"{count} places kept as written", file=sys.stderr)


main()
