#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures (by default
# the "dev" preset: tests, benchmarks, an update key of its own) and builds.
# Usage: scripts/setup.sh [--preset NAME] [--target TARGET] [BUILD_DIR] [extra cmake arguments...]
# --target builds that target (and what it needs) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh

preset=dev
target=()
while [ "${1:-}" = --preset ] || [ "${1:-}" = --target ]; do
    case "$1" in
        --preset) preset="$2" ;;
        --target) target=(--target "$2") ;;
    esac
    shift 2
done
build_dir="${1:-build}"
shift || true
cmake --preset "$preset" -B "$build_dir" "$@"
cmake --build "$build_dir" -j "$(nproc)" "${target[@]}"
