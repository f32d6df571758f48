#!/usr/bin/env python3
"""Picks the translation units that clang-tidy checks and writes their compile commands.

Usage: lint-units.py BUILD_DIR OUT_DIR FOLDER...

A unit is picked when it compiles a source below one of the FOLDERs, by itself or as part of a
unity file of the build, so each batch of sources is parsed once, as the compiler parses it.
OUT_DIR/compile_commands.json, for run-clang-tidy -p OUT_DIR, then holds the picked units:
- without the build's precompiled header, which is GCC's: Clang would try to load it;
- with each unity file copied into OUT_DIR, marked so that bugprone-suspicious-include lets its
  #include of a .cpp pass (the only line of the file that is not a project source's own).
clang-tidy takes its configuration from the folder of the file it checks: the caller puts the
project's .clang-tidy into OUT_DIR as well.
"""

import json
import pathlib
import re
import shlex
import sys

UNITY_INCLUDE = re.compile(r'^#include "(?P<path>[^"]+)"$', re.MULTILINE)


def is_unity_file(path):
    return path.parent.name == "Unity" and path.name.startswith("unity_")


def joined_sources(unit):
    """The sources a translation unit compiles: those a unity file includes, or the unit itself."""
    if not is_unity_file(unit):
        return [unit]
    return [pathlib.Path(m["path"]) for m in UNITY_INCLUDE.finditer(unit.read_text())]


def lint_copy(unit, copy):
    text = UNITY_INCLUDE.sub(
        lambda m: "// NOLINTNEXTLINE(bugprone-suspicious-include)\n" + m[0], unit.read_text()
    )
    copy.write_text(text)


def lint_command(command, unit, copy):
    """The unit's command without the precompiled header, compiling copy in place of unit."""
    kept = []
    for word in shlex.split(command):
        if word == "-Winvalid-pch":
            continue
        if kept and kept[-1] == "-include" and word.endswith("/cmake_pch.hxx"):
            kept.pop()
            continue
        kept.append(str(copy) if word == str(unit) else word)
    return shlex.join(kept)


def main(argv):
    if len(argv) < 4:
        print("Usage: lint-units.py BUILD_DIR OUT_DIR FOLDER...", file=sys.stderr)
        return 2
    build_dir, out_dir = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    folders = [pathlib.Path(folder).resolve() for folder in argv[3:]]
    out_dir.mkdir(parents=True, exist_ok=True)
    picked = []
    for entry in json.loads((build_dir / "compile_commands.json").read_text()):
        unit = pathlib.Path(entry["file"])
        sources = joined_sources(unit)
        if not any(folder in source.parents for source in sources for folder in folders):
            continue
        copy = unit
        if is_unity_file(unit):
            copy = out_dir / f"{len(picked)}-{unit.name}"
            lint_copy(unit, copy)
        entry["command"] = lint_command(entry["command"], unit, copy)
        entry["file"] = str(copy)
        picked.append(entry)
    (out_dir / "compile_commands.json").write_text(json.dumps(picked, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
