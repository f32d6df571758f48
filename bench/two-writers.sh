#!/usr/bin/env bash
# Two rolvan-admin processes adding keys to one List.ini at the same time, ROUNDS times; prints how
# many of the keys they reported as added are missing from the file afterwards.
# Usage: bench/two-writers.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
admin="${1:-build}/bin/rolvan-admin"
rounds="${2:-300}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

reported=0
for ((i = 0; i < rounds; i++)); do
    for w in a b; do
        echo "KEY-$w-$i" | "$admin" --list "$dir/List.ini" add-keys Diablo2 - >"$dir/out-$w" 2>&1 &
    done
    wait
    for w in a b; do
        grep -q ': 1 added' "$dir/out-$w" && reported=$((reported + 1))
    done
done
kept=$("$admin" --list "$dir/List.ini" list Diablo2 | grep -c 'KEY-' || true)
echo "rounds: $rounds, keys reported added: $reported, keys in the file: $kept, lost: $((reported - kept))"
