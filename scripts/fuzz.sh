#!/usr/bin/env bash
# Builds the fuzz targets (Clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for SECONDS (default 60) on a copy of its seeds in tests/fuzz/corpus, so that the tree stays
# as it is. Any crash, leak, timeout or memory blow-up fails the run; the input that caused it is
# kept in build-fuzz/artifacts.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build_dir=build-fuzz
scripts/setup.sh --preset fuzz --target rolvan_fuzzers "$build_dir"

# Each target with the longest input it is given: a datagram (as the endpoints take), frames beyond
# the bound of a WebSocket message, a settings file, a manifest, a small package, a page.
fuzzers=(
    fuzz_wire:8192
    fuzz_frames:16384
    fuzz_inidocument:8192
    fuzz_manifest:4096
    fuzz_zipreader:16384
    fuzz_updatepages:4096
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="$build_dir/artifacts"
mkdir -p "$artifacts"

# One target per core at a time: each still fuzzes its full SECONDS, the step takes less. Each
# writes to a log of its own, printed once all have ended, so that the reports do not interleave.
fuzz_one() {
    local target="${1%%:*}" max_len="${1#*:}"
    cp -r "tests/fuzz/corpus/$target" "$work/$target"
    # -close_fd_mask=2: the code under test logs every message to standard error; libFuzzer and
    # the sanitizers still report there.
    if ! "$build_dir/bin/$target" "$work/$target" \
        -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" >"$work/$target.log" 2>&1; then
        touch "$work/$target.failed"
    fi
}

running=0
for fuzzer in "${fuzzers[@]}"; do
    if ((running >= $(nproc))); then
        wait -n
        running=$((running - 1))
    fi
    fuzz_one "$fuzzer" &
    running=$((running + 1))
done
wait

failed=()
for fuzzer in "${fuzzers[@]}"; do
    target="${fuzzer%%:*}"
    echo "== $target: ${seconds}s"
    cat "$work/$target.log"
    [ ! -e "$work/$target.failed" ] || failed+=("$target")
done

if ((${#failed[@]})); then
    echo "Fuzzing failed: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
echo "Fuzzing: no findings"
