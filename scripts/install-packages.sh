#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the checks need, only those missing
# (through sudo when not run as root).
set -euo pipefail

packages=(
    g++ make cmake pkg-config
    # the linker (cmake/ProjectOptions.cmake)
    lld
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
    # the service's readiness and watchdog notifications
    libsystemd-dev
    libbenchmark-dev
    iproute2 python3
    # checks the metrics page with the parser Prometheus's own client library uses
    python3-prometheus-client
    # tests/admin/tst_durablecommit watches a commit's system calls
    strace
    # the manual page of rolvan-admin, made from its --help
    help2man
    # scripts/package-check.sh: the Debian package's dependencies, its lint, the unit's check,
    # a minimal Debian to install the package into, and the container that boots it
    dpkg-dev lintian systemd debootstrap systemd-container
    # scripts/lint.sh: the layout check and clang-tidy (run-clang-tidy comes with it), and the
    # checks of the shell scripts and the Python files
    clang-format clang-tidy shellcheck pyflakes3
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

# Prometheus' promtool checks the metrics page too (tests/ops/tst_operations). Only that program is
# taken from Debian's package: installing the package would make a user and start a server here.
if ! command -v promtool >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    cd "$unpacked"
    apt-get download -q prometheus || { $sudo apt-get update -q && apt-get download -q prometheus; }
    dpkg-deb -x prometheus_*.deb root
    cd - >/dev/null
    $sudo install -m 0755 "$unpacked/root/usr/bin/promtool" /usr/local/bin/promtool
fi
