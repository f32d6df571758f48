#!/usr/bin/env bash
# Builds the release and its Debian package with a throw-away update key, then checks the package
# without installing it on this machine and without starting the server here: the programs'
# hardening, the package's contents and control data, lintian, the systemd unit, and an
# installation with apt into a throw-away minimal Debian (debootstrap, from Debian's mirror),
# which then boots in a container with a private network to run the service under its systemd
# (scripts/package-boot-check.sh).
# Usage: scripts/package-check.sh [BUILD_DIR]   (default build-package-check)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build-package-check}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
scratch="$(mktemp -d)"
bootstrap=""
cleanup() {
    [ -z "$bootstrap" ] || $sudo kill "$bootstrap" 2>/dev/null || true
    wait
    $sudo rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "package-check: $*" >&2
    exit 1
}

openssl genpkey -algorithm ed25519 -out "$scratch/private.pem"
openssl pkey -in "$scratch/private.pem" -pubout -out "$scratch/public.pem"
# The minimal Debian for the installation below is made while the release builds, with systemd
# as its init to boot it.
scripts/install-packages.sh
target="$scratch/debian"
codename="$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)"
$sudo debootstrap --variant=minbase --include=systemd,systemd-sysv "$codename" "$target" \
    http://deb.debian.org/debian \
    >"$scratch/debootstrap.log" 2>&1 &
bootstrap=$!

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
programs=usr/lib/rolvan-server
for path in $programs/Rolvan_Server $programs/rolvan-server $programs/kuvo $programs/rolvan-admin \
    lib/systemd/system/rolvan-server.service usr/share/applications/rolvan-server.desktop \
    usr/share/icons/hicolor/scalable/apps/rolvan-server.svg usr/share/doc/rolvan-server/copyright \
    usr/share/man/man1/rolvan-admin.1.gz; do
    [ -e "$root/$path" ] || fail "the package lacks /$path"
done
[ "$(readlink -f "$root/usr/bin/rolvan-admin")" = "$(readlink -f "$root/$programs/rolvan-admin")" ] \
    || fail "/usr/bin/rolvan-admin is no link to /$programs/rolvan-admin"

echo "== hardening"
for program in Rolvan_Server rolvan-server kuvo rolvan-admin; do
    file="$root/$programs/$program"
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
grep -Eq '\b__[a-z0-9_]+_chk\b' <<<"$(readelf --wide --dyn-syms "$root/$programs/Rolvan_Server")" \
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
sed "s|=/$programs/|=$root/$programs/|" "$root/lib/systemd/system/rolvan-server.service" \
    >"$scratch/rolvan-server.service"
systemd-analyze verify "$scratch/rolvan-server.service"
systemd-analyze security --offline=true "$scratch/rolvan-server.service" | tail -n 1

echo "== lintian"
lintian --fail-on error,warning --info "$deb"

# A real installation, with apt resolving the dependencies from Debian's mirror, in a minimal
# Debian made for it. The maintainer scripts run there in a chroot, where no systemd runs (and the
# package starts nothing on a first install); the service runs only once that Debian boots.
echo "== install and use in a throw-away Debian"
wait "$bootstrap" || fail "debootstrap failed: $(tail -n 5 "$scratch/debootstrap.log")"
bootstrap=""
in_root() { $sudo chroot "$target" "$@"; }
apt_in_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@"; }
$sudo cp "$deb" "$target/tmp/"
$sudo cp /etc/resolv.conf "$target/etc/resolv.conf"
apt_in_root update
apt_in_root install --no-install-recommends "/tmp/$(basename "$deb")"
folder=/var/lib/rolvan-server
[ "$(in_root stat -c '%U:%G %a' "$folder")" = "rolvan:rolvan 2770" ] \
    || fail "$folder is not rolvan's with mode 2770"
for program in Rolvan_Server rolvan-server kuvo rolvan-admin; do
    # Root's alone: neither the service nor a member of its group can replace what root runs.
    [ "$(in_root stat -c '%U:%G %a' "/$programs/$program")" = "root:root 755" ] \
        || fail "$program is not root's with mode 755"
    ! in_root ldd "/$programs/$program" | grep 'not found' || fail "$program lacks a library"
done
# The service's program runs without a display: no widget or GUI library in it.
! in_root ldd "/$programs/rolvan-server" | grep -E 'libQt6(Widgets|Gui)' \
    || fail "rolvan-server links Qt's GUI libraries"
# The installed admin tool, on the PATH, as the service's user and as an operator (cafeop) in its
# group, each with Debian's umask: both write the pools' folder, each can go on after the other.
in_root adduser --quiet --disabled-password --gecos "" cafeop >/dev/null
in_root adduser --quiet cafeop rolvan >/dev/null
echo D2KEY-0001 | in_root chroot --userspec=rolvan:rolvan / sh -c 'umask 022; rolvan-admin add-keys Diablo2 -'
echo D2KEY-0002 | in_root chroot --userspec=cafeop:cafeop --groups=rolvan / \
    sh -c 'umask 022; rolvan-admin add-keys Diablo2 -'
echo D2KEY-0003 | in_root chroot --userspec=rolvan:rolvan / sh -c 'umask 022; rolvan-admin add-keys Diablo2 -'
grep -Eq '^Diablo2 +3 +0 +0$' <<<"$(in_root chroot --userspec=rolvan:rolvan / rolvan-admin status)" \
    || fail "rolvan-admin does not see the keys it added"
[ "$(in_root stat -c '%a' "$folder/List.ini")" = 660 ] || fail "List.ini is not 0660"
# The service under systemd, in that Debian booted in a container; it leaves the service enabled.
$sudo scripts/package-boot-check.sh "$target" || fail "the service failed under systemd"
echo "== remove and purge"
apt_in_root remove rolvan-server
in_root test -f "$folder/List.ini" || fail "removing the package lost the pools"
apt_in_root purge rolvan-server
! in_root test -e "$folder" || fail "purging left $folder"
! in_root getent passwd rolvan >/dev/null || fail "purging left the user rolvan the package made"
! in_root test -e /etc/systemd/system/multi-user.target.wants/rolvan-server.service \
    || fail "purging left the service enabled"

echo "package-check: $deb passed"
