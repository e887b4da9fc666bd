#!/usr/bin/env python3
"""Checks that every name HACKING.md puts in backquotes exists.

    hacking_names_test.py <source dir>

A backquoted identifier (`copy_node`, `tree_walk::pop`, `GTEST_SKIP()`)
must occur as a whole word in some source of the tree; each part of a
qualified name must. A backquoted path (`dupo/copy.cpp`, `tests/`,
`packaging/man/*.h2m`) must exist in the tree, a `<placeholder>` standing
for any name; a bare file name (`send_file.cpp`) must exist somewhere in
the tree or be named by its sources (a file the build writes). What is
neither, a command, an option or a message (anything with a blank, or
starting with '-'), is not checked; nor are names on the host (absolute
paths) or in a build tree (`build/`, `build-fuzz/`), which a checkout does
not hold. The few names that stand for a pattern are allowed below, each
with its reason.

Exits 0 when every name is found, 1 listing those that are not.
"""

import re
import sys
from pathlib import Path

# Names that stand for a kind of file rather than one file.
ALLOWED = {
    "name_test.cpp": "the pattern of a unit test's name, beside its module",
}

SOURCE_SUFFIXES = {".cpp", ".hpp", ".c", ".h", ".cmake", ".in", ".json", ".sh", ".py", ".txt"}
SKIPPED_DIRS = {".git", "__pycache__"}

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*(?:\(\))?")
PATH = re.compile(r"[A-Za-z0-9_.*<>+/-]+")


def tree_files(root):
    for path in sorted(root.rglob("*")):
        parts = path.relative_to(root).parts
        if any(part in SKIPPED_DIRS or part.startswith("build") for part in parts):
            continue
        if path.is_file():
            yield path


def source_text(root):
    """Every source's text, and every executable script's (bench/run, .ci/run)."""
    texts = []
    for path in tree_files(root):
        if path.suffix in SOURCE_SUFFIXES or path.name == "CMakeLists.txt" or \
                (path.suffix == "" and path.stat().st_mode & 0o111):
            texts.append(path.read_text(encoding="utf-8", errors="replace"))
    return "\n".join(texts)


def backquoted(markdown):
    """The code spans of `markdown`, fenced blocks left out."""
    prose = re.sub(r"^```.*?^```", "", markdown, flags=re.S | re.M)
    return [m.group(2).strip() for m in re.finditer(r"(`+)(.+?)(?<!`)\1(?!`)", prose, re.S)]


def missing(name, root, text, basenames):
    """Why `name` is not found, or None when it is (or is not checked)."""
    if name in ALLOWED or not name or re.search(r"\s", name) or name.startswith("-"):
        return None
    if IDENTIFIER.fullmatch(name):
        for part in name.removesuffix("()").split("::"):
            if not re.search(r"(?<![A-Za-z0-9_])" + re.escape(part) + r"(?![A-Za-z0-9_])", text):
                return f"`{name}': no source names {part}"
        return None
    if not PATH.fullmatch(name) or not ("/" in name or "." in name) or \
            not re.search(r"[A-Za-z0-9]", name):
        return None
    if name.startswith("/") or re.match(r"build[^/]*/", name):
        return None
    pattern = re.sub(r"<[^>]*>", "*", name).rstrip("/")
    if "/" in pattern:
        if not any(root.glob(pattern)):
            return f"`{name}': no such path in the tree"
        return None
    if pattern in basenames or any(Path(b).match(pattern) for b in basenames) or pattern in text:
        return None
    return f"`{name}': no such file in the tree, and no source names it"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: hacking_names_test.py <source dir>")
    root = Path(sys.argv[1]).resolve()
    text = source_text(root)
    basenames = {path.name for path in tree_files(root)}
    names = backquoted((root / "HACKING.md").read_text(encoding="utf-8"))
    problems = sorted({why for name in names if (why := missing(name, root, text, basenames))})
    for why in problems:
        print(f"HACKING.md: {why}")
    print(f"{len(set(names))} backquoted names, {len(problems)} not found")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
