#!/usr/bin/env python3
"""Check the Markdown documents: their relative links and their line lengths.

Usage: check-doc-links.py [ROOT]   (ROOT: the repository, by default this script's parent's parent)

Reads README.md, CONTRIBUTING.md and docs/*.md below ROOT. Every relative link and image must
name a file or folder that exists; a link with a #anchor into a Markdown file must match the
GitHub-style slug of one of its headings. Links to http(s) and mailto addresses, and links in
code blocks or inline code, are not checked. A line outside fenced code blocks may be at most
100 characters long. Prints one line per finding and exits 1 if there was any, 0 otherwise.
"""

import functools
import re
import sys
from pathlib import Path
from urllib.parse import unquote

MAX_COLUMNS = 100
FENCE = re.compile(r"^\s*(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)(?:\s+#+)?\s*$")
INLINE_CODE = re.compile(r"(`+).+?\1")
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+[\"'(][^)]*)?\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?([^\s>]+)>?")
EXTERNAL = re.compile(r"^(?:[a-z][a-z0-9+.-]*:|//)", re.IGNORECASE)


def prose_lines(path):
    """Yields (number, text) of the lines outside fenced code blocks."""
    fence = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)
        elif fence is not None:
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence) \
                    and not line.strip().lstrip(fence[0]):
                fence = None
        else:
            yield number, line


def slug(heading):
    """GitHub's anchor of a heading: the text lower-cased, punctuation dropped, blanks to '-'."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link counts by its text
    text = re.sub(r"<[^>]+>", "", text).lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


@functools.cache
def anchors(path):
    """The anchors of a Markdown file's headings, with GitHub's -1, -2 for repeats."""
    found = set()
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if match:
            base = slug(match.group(1))
            name, count = base, 0
            while name in found:
                count += 1
                name = f"{base}-{count}"
            found.add(name)
    return found


def check(path, root):
    """Yields the findings of one document."""
    name = path.relative_to(root).as_posix()
    for number, line in prose_lines(path):
        if len(line) > MAX_COLUMNS:
            yield f"{name}:{number}: line of {len(line)} characters, more than {MAX_COLUMNS}"
        text = INLINE_CODE.sub("", line)
        targets = LINK.findall(text) + REFERENCE.findall(text)
        for target in targets:
            if not target or EXTERNAL.match(target):
                continue
            file_part, _, anchor = (unquote(part) for part in target.partition("#"))
            goal = (path.parent / file_part).resolve() if file_part else path
            if not goal.exists():
                yield f"{name}:{number}: broken link {target}"
            elif anchor and goal.suffix == ".md" and anchor not in anchors(goal):
                yield f"{name}:{number}: broken link {target}"


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    root = root.resolve()
    documents = [root / "README.md", root / "CONTRIBUTING.md"]
    documents += sorted((root / "docs").glob("*.md"))
    findings = [finding for document in documents if document.is_file()
                for finding in check(document, root)]
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
