#!/usr/bin/env bash
# Builds the release and its Debian package with a throw-away update key, then checks the package
# without installing it on this machine and without starting anything: the programs' hardening,
# the package's contents and control data, lintian, the systemd unit, and an unpack into a
# throw-away root.
# Usage: scripts/package-check.sh [BUILD_DIR]   (default build-package-check)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build-package-check}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "package-check: $*" >&2
    exit 1
}

openssl genpkey -algorithm ed25519 -out "$scratch/private.pem"
openssl pkey -in "$scratch/private.pem" -pubout -out "$scratch/public.pem"
scripts/setup.sh --preset release "$build_dir" -DROLVAN_UPDATE_PUBLIC_KEY="$scratch/public.pem"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
rm -f "$build_dir"/rolvan-server_*.deb
(cd "$build_dir" && cpack)
deb="$build_dir/rolvan-server_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"
echo "== $deb"

echo "== control"
dpkg-deb --info "$deb"
control="$(dpkg-deb --field "$deb")"
grep -q '^Package: rolvan-server$' <<<"$control" || fail "wrong package name"
grep -q "^Version: $version\$" <<<"$control" || fail "version is not $version"
grep -q '^Depends:.*adduser' <<<"$control" || fail "no dependency on adduser"
grep -q '^Depends:.*libqt6network6' <<<"$control" || fail "no library dependencies"

echo "== contents"
dpkg-deb --contents "$deb"
root="$scratch/root"
dpkg-deb --extract "$deb" "$root"
for path in opt/rolvan-server/Rolvan_Server opt/rolvan-server/kuvo opt/rolvan-server/rolvan-admin \
    lib/systemd/system/rolvan-server.service usr/share/applications/rolvan-server.desktop \
    usr/share/icons/hicolor/scalable/apps/rolvan-server.svg usr/share/doc/rolvan-server/copyright; do
    [ -e "$root/$path" ] || fail "the package lacks /$path"
done
[ "$(readlink "$root/usr/bin/rolvan-admin")" = /opt/rolvan-server/rolvan-admin ] \
    || fail "/usr/bin/rolvan-admin is no link to /opt/rolvan-server/rolvan-admin"

echo "== hardening"
for program in Rolvan_Server kuvo rolvan-admin; do
    file="$root/opt/rolvan-server/$program"
    # Read whole first: grep -q would end a pipe early, which pipefail counts as a failure.
    grep -q 'Type:.*DYN' <<<"$(readelf --file-header "$file")" || fail "$program is no PIE"
    grep -q GNU_RELRO <<<"$(readelf --program-headers "$file")" || fail "$program has no RELRO"
    grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b' <<<"$(readelf --dynamic "$file")" \
        || fail "$program binds lazily"
    symbols="$(readelf --wide --dyn-syms "$file")"
    grep -q __stack_chk_fail <<<"$symbols" || fail "$program has no stack protector"
    fortified="$(grep -Eo '\b__[a-z0-9_]+_chk\b' <<<"$symbols" | sort -u | tr '\n' ' ' || true)"
    echo "$program: PIE, full RELRO, stack protector; fortified: ${fortified:-none}"
done
grep -Eq '\b__[a-z0-9_]+_chk\b' <<<"$(readelf --wide --dyn-syms "$root/opt/rolvan-server/Rolvan_Server")" \
    || fail "the server calls no fortified function"

echo "== maintainer scripts"
control_dir="$scratch/control"
dpkg-deb --control "$deb" "$control_dir"
for script in postinst prerm postrm; do
    [ -x "$control_dir/$script" ] || fail "$script missing or not executable"
    sh -n "$control_dir/$script"
done

# The unit as installed, but starting the program of the extracted package: verify also checks
# that the program is there and executable, and nothing is installed on this machine.
echo "== systemd unit"
sed "s|=/opt/rolvan-server/|=$root/opt/rolvan-server/|" "$root/lib/systemd/system/rolvan-server.service" \
    >"$scratch/rolvan-server.service"
systemd-analyze verify "$scratch/rolvan-server.service"
systemd-analyze security --offline=true "$scratch/rolvan-server.service" | tail -n 1

echo "== lintian"
lintian --fail-on error --info "$deb"

# Unpacking runs no maintainer script (the package has no preinst), so nothing of it reaches
# this machine; dpkg still checks that every file of the package can be placed.
echo "== unpack into a throw-away root"
target="$scratch/target"
mkdir -p "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/info"
touch "$target/var/lib/dpkg/status"
dpkg --root="$target" --force-not-root --force-depends --unpack "$deb"
grep -q '^Status: install ok unpacked$' <<<"$(dpkg --root="$target" --status rolvan-server)" \
    || fail "dpkg did not unpack the package"
[ -x "$target/opt/rolvan-server/Rolvan_Server" ] || fail "the server was not unpacked"

echo "package-check: $deb passed"
