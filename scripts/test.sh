#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
# ROLVAN_SANITIZE=1 builds and runs it with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${ROLVAN_SANITIZE:-0}" = 1 ]; then
    build_dir=build-sanitize
    scripts/setup.sh --preset sanitize "$build_dir"
    # A small quarantine: the end-to-end flood test bounds the server's memory, and the default
    # quarantine alone would hold 256 MiB of freed blocks.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=16"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
else
    build_dir=build
    scripts/setup.sh "$build_dir"
fi

# Two slots beyond the cores for the two groups of end-to-end tests, which start first and
# mostly wait on the servers' timers: the other tests need not wait for them to end.
ctest --test-dir "$build_dir" --output-on-failure -j "$(($(nproc) + 2))"
