#!/usr/bin/env bash
# Checks the C++ sources: their layout (.clang-format, through the build's target format-check)
# and clang-tidy's checks (.clang-tidy), in parallel; the one style of string literal; every shell
# script (shellcheck), every Python file (pyflakes) and the Markdown files (their links and
# width). Fails on any finding. BUILD_DIR is a built
# folder of the dev preset: clang-tidy reads its compile_commands.json and the generated headers.
# clang-tidy checks the build's translation units, so a unity build's batches of sources are
# parsed once each, not file by file (scripts/lint-units.py picks them).
# clang-tidy looks at the programs' sources; --all adds the tests and benchmarks.
# Usage: scripts/lint.sh [--all] BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

all=0
if [ "${1:-}" = --all ]; then
    all=1
    shift
fi
if [ $# -ne 1 ]; then
    echo "Usage: scripts/lint.sh [--all] BUILD_DIR" >&2
    exit 2
fi
build_dir="$(realpath "$1")"
if [ ! -f "$build_dir/compile_commands.json" ]; then
    echo "lint: no $build_dir/compile_commands.json; configure and build with the dev preset" >&2
    exit 2
fi

# The project's own folders, as the target format-check picks them: those with a CMakeLists.txt.
# Generated sources and headers (moc, uic, resources, version notes) stay in the build folder.
source_dir="$(pwd)"
folders="$(for list in */CMakeLists.txt; do dirname "$list"; done | paste -sd'|')"
checked="$folders"
if [ "$all" = 0 ]; then
    checked="$(tr '|' '\n' <<<"$folders" | grep -vxE 'tests|bench' | paste -sd'|')"
fi

# clang-tidy falls back to its default checks, and passes, when it cannot read .clang-tidy.
checks="$(clang-tidy --list-checks 2>&1 || true)"
if ! grep -q '^ *bugprone-' <<<"$checks"; then
    echo "lint: clang-tidy does not read .clang-tidy:" >&2
    grep -v '^ ' <<<"$checks" >&2
    exit 2
fi

units="$(mktemp -d)"
trap 'rm -rf "$units"' EXIT
tr '|' '\n' <<<"$checked" | xargs scripts/lint-units.py "$build_dir" "$units"
# The copied unity files are checked with the configuration beside them.
cp .clang-tidy "$units/"

status=0
# The scripts and the manuals first: they take seconds.
mapfile -t shell_scripts < <(git ls-files -z | xargs -0 grep -lE '^#!.*\b(ba)?sh\b' -m1 --)
shellcheck "${shell_scripts[@]}" || status=1
mapfile -t python_files < <(git ls-files '*.py')
pyflakes3 "${python_files[@]}" || status=1
scripts/check-doc-links.py || status=1
# One style of string literal (CONTRIBUTING.md, "String literals").
if git grep -n -e 'QStringLiteral' -- '*.cpp' '*.h'; then
    echo "lint: write u\"text\"_s, not QStringLiteral" >&2
    status=1
fi
if git grep -n -E '^\s*using namespace' -- '*.h'; then
    echo "lint: no using-directive in a header; bring in the operator alone" >&2
    status=1
fi
cmake --build "$build_dir" --target format-check || status=1
# The build's flags are GCC's; clang-tidy's Clang skips the warnings it does not know.
run-clang-tidy -p "$units" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
    -header-filter="^$source_dir/($folders)/" || status=1
if [ "$status" -ne 0 ]; then
    echo "lint: findings above" >&2
fi
exit "$status"
