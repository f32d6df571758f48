#!/bin/sh
# End-to-end tests of the server in a test LAN of network namespaces, which the run builds and
# always removes again. The server never runs in the machine's own network namespace.
#
#   run-lan-tests.sh [--bench [--without-ops]] SERVER ADMIN [OPTION...]   Rolvan_Server and rolvan-admin
#   run-lan-tests.sh [--bench [--without-ops]] BUILD_DIR [OPTION...]      the two programs in BUILD_DIR/bin
#
# The OPTIONs go to the Python runner: e.g. "--module test_hostile" runs that module's tests only.
# The self-update scenario also needs ROLVAN_NEXT_SERVER, ROLVAN_MAKE_PACKAGE and
# ROLVAN_UPDATE_PRIVATE_KEY (set by CTest, or found in BUILD_DIR); without them it is skipped.
# --bench runs the load benchmark instead of the tests; --without-ops switches the server's usage
# report and status endpoint off for it. Needs root; exits with 77 (skipped)
# without root, without iproute2 or without /usr/bin/python3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
entry=run_scenarios.py
bench_options=""
if [ "${1:-}" = "--bench" ]; then
    entry=bench_load.py
    shift
    if [ "${1:-}" = "--without-ops" ]; then
        bench_options=--without-ops
        shift
    fi
fi
if [ -d "${1:-}" ]; then
    server=$1/bin/Rolvan_Server admin=$1/bin/rolvan-admin
    # The self-update scenario's later server, packer and key, where the build made them.
    if [ -x "$1/next-server/Rolvan_Server" ] && [ -f "$1/update-test-key/private.pem" ]; then
        export ROLVAN_NEXT_SERVER="$1/next-server/Rolvan_Server"
        export ROLVAN_MAKE_PACKAGE="$1/bin/rolvan-make-package"
        export ROLVAN_UPDATE_PRIVATE_KEY="$1/update-test-key/private.pem"
    fi
    shift
elif [ $# -ge 2 ]; then
    server=$1 admin=$2
    shift 2
else
    echo "usage: $0 [--bench [--without-ops]] SERVER ADMIN [OPTION...] | $0 [--bench [--without-ops]] BUILD_DIR [OPTION...]" >&2
    exit 2
fi

skip() {
    echo "$0: skipped: $1" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
command -v ip >/dev/null 2>&1 || skip "ip (Debian package iproute2) is missing"
command -v ss >/dev/null 2>&1 || skip "ss (Debian package iproute2) is missing"
[ -x /usr/bin/python3 ] || skip "/usr/bin/python3 (Debian package python3) is missing"
for program in "$server" "$admin"; do
    [ -x "$program" ] || { echo "$0: no program $program" >&2; exit 1; }
done

# shellcheck disable=SC2086 # empty or one word
exec /usr/bin/python3 -B "$here/$entry" "$server" "$admin" $bench_options "$@"
