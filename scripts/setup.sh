#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures (by default
# the "dev" preset: tests, benchmarks, an update key of its own) and builds.
# Usage: scripts/setup.sh [--preset NAME] [--target TARGET] [BUILD_DIR] [extra cmake arguments...]
# --target builds that target (and what it needs) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    g++ make cmake pkg-config
    qt6-base-dev qt6-websockets-dev fonts-nanum
    # the fuzz targets (scripts/fuzz.sh): Clang with libFuzzer's and the sanitizers' runtimes
    clang-14 libclang-rt-14-dev
    # the console's usage charts; Debian's Qt Charts needs the OpenGL module's CMake files
    qt6-charts-dev libqt6opengl6-dev
    # Qt Linguist's build tools, and Qt's own Korean texts for the standard dialogs
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    # the status endpoint
    qt6-httpserver-dev
    libzip-dev libssl-dev openssl
    libbenchmark-dev
    iproute2 python3
    # checks the metrics page with the parser Prometheus's own client library uses
    python3-prometheus-client
    # scripts/package-check.sh: the Debian package's dependencies, its lint and the unit's check
    dpkg-dev lintian systemd
    # scripts/lint.sh: the layout check and clang-tidy (run-clang-tidy comes with it)
    clang-format clang-tidy
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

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
