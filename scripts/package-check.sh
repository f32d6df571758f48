#!/usr/bin/env bash
# Builds the release and its two Debian packages with a throw-away update key, then checks them
# without installing them on this machine and without starting the server here: the programs'
# hardening, the packages' contents and control data, that the service's programs need no GUI
# library, lintian, the systemd unit, and what apt pulls in for each package in a throw-away
# minimal Debian (debootstrap, from Debian's mirror). That Debian, with the packages' dependencies
# in apt's cache, then boots in a container with a private network and runs the packages' whole
# life under its systemd (scripts/package-boot-check.sh): install, reinstall, upgrade, remove,
# install again, purge, with the service's state checked after each.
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
# The time of each part: the check has a share of CI's budget (CONTRIBUTING.md).
part_at=$SECONDS
part_took() {
    echo "== package-check: $1 took $((SECONDS - part_at)) s"
    part_at=$SECONDS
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
arch="$(dpkg --print-architecture)"
rm -f "$build_dir"/rolvan-*.deb
(cd "$build_dir" && cpack)
server_deb="$build_dir/rolvan-server_${version}_$arch.deb"
console_deb="$build_dir/rolvan-console_${version}_$arch.deb"
for deb in "$server_deb" "$console_deb"; do
    [ -f "$deb" ] || fail "cpack made no $deb"
done
part_took "the release build and its packages"

echo "== control"
# The field's value of a package, one line: field DEB NAME
field() { dpkg-deb --field "$1" "$2" | paste -sd ' '; }
for deb in "$server_deb" "$console_deb"; do
    dpkg-deb --info "$deb"
    [ "$(field "$deb" Version)" = "$version" ] || fail "$deb: the version is not $version"
done
[ "$(field "$server_deb" Package)" = "rolvan-server" ] || fail "wrong name of $server_deb"
[ "$(field "$console_deb" Package)" = "rolvan-console" ] || fail "wrong name of $console_deb"
grep -q 'adduser' <<<"$(field "$server_deb" Depends)" || fail "rolvan-server needs adduser"
# ExecReload's /bin/kill
grep -q 'procps' <<<"$(field "$server_deb" Depends)" || fail "rolvan-server needs procps"
grep -q 'libqt6network6' <<<"$(field "$server_deb" Depends)" || fail "no library dependencies"
[ -z "$(field "$server_deb" Recommends)" ] || fail "rolvan-server recommends what its window needs"
depends="$(field "$console_deb" Depends)"
grep -q "rolvan-server (= $version)" <<<"$depends" || fail "rolvan-console needs rolvan-server $version"
grep -q 'libqt6widgets6' <<<"$depends" || fail "rolvan-console lacks its library dependencies"
# The single package of earlier versions held the window program, its menu entry and icon.
for relation in Breaks Replaces; do
    [ "$(field "$console_deb" "$relation")" = "rolvan-server (<< $version)" ] \
        || fail "rolvan-console does not declare $relation: rolvan-server (<< $version)"
done
grep -q fonts-nanum <<<"$(field "$console_deb" Recommends)" || fail "rolvan-console recommends no Hangul font"

echo "== contents"
root="$scratch/root"
programs=usr/lib/rolvan-server
# What each package holds, and that none holds the other's: contents DEB PATH...
contents() {
    local deb=$1 listing path
    shift
    listing="$(dpkg-deb --contents "$deb")"
    echo "$listing"
    for path in "$@"; do
        grep -q " \./$path\( ->.*\)\?$" <<<"$listing" || fail "$deb lacks /$path"
    done
    dpkg-deb --extract "$deb" "$root"
}
contents "$server_deb" $programs/rolvan-server $programs/kuvo $programs/rolvan-admin \
    usr/bin/rolvan-admin lib/systemd/system/rolvan-server.service \
    usr/share/doc/rolvan-server/copyright usr/share/man/man1/rolvan-admin.1.gz
contents "$console_deb" $programs/Rolvan_Server usr/share/applications/rolvan-server.desktop \
    usr/share/icons/hicolor/scalable/apps/rolvan-server.svg usr/share/doc/rolvan-console/copyright
! dpkg-deb --contents "$server_deb" | grep -E 'Rolvan_Server$|\.desktop$|\.svg$' \
    || fail "rolvan-server holds the console's files"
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

# The service's package runs where no display is: its programs name no GUI library (what those
# libraries pull in is checked by the installation below).
gui_libraries='libQt6(Gui|Widgets|OpenGL|Charts)|libX|libxcb|libGL|libEGL|libwayland'
for program in rolvan-server kuvo rolvan-admin; do
    needed="$(objdump -p "$root/$programs/$program" | awk '$1 == "NEEDED" { print $2 }')"
    ! grep -E "$gui_libraries" <<<"$needed" || fail "$program needs a GUI library"
    echo "$program needs: $(paste -sd ' ' <<<"$needed")"
done

echo "== maintainer scripts"
control_dir="$scratch/control"
dpkg-deb --control "$server_deb" "$control_dir"
for script in postinst prerm postrm; do
    [ -x "$control_dir/$script" ] || fail "$script missing or not executable"
    sh -n "$control_dir/$script"
done
# The service, its user and its files are rolvan-server's alone.
dpkg-deb --control "$console_deb" "$scratch/console-control"
for script in preinst postinst prerm postrm; do
    [ ! -e "$scratch/console-control/$script" ] || fail "rolvan-console has a $script"
done

# The unit as installed, but starting the program of the extracted package: verify also checks
echo "== systemd unit"
sed "s|=/$programs/|=$root/$programs/|" "$root/lib/systemd/system/rolvan-server.service" \
    >"$scratch/rolvan-server.service"
systemd-analyze verify "$scratch/rolvan-server.service"
systemd-analyze security --offline=true "$scratch/rolvan-server.service" | tail -n 1

echo "== lintian"
lintian --fail-on error,warning --info "$server_deb" "$console_deb"

# A higher version of rolvan-server for the upgrade, made from the one built: the same programs,
# so that the upgrade costs no second build.
upgrade_version="$version+1"
$sudo dpkg-deb --raw-extract "$server_deb" "$scratch/upgrade"
$sudo sed -i "s/^Version: .*/Version: $upgrade_version/" "$scratch/upgrade/DEBIAN/control"
upgrade_deb="$scratch/rolvan-server_${upgrade_version}_$arch.deb"
$sudo dpkg-deb --root-owner-group -Zgzip --build "$scratch/upgrade" "$upgrade_deb" >/dev/null
part_took "the packages' checks"

# apt resolves the dependencies from Debian's mirror in the minimal Debian, in a chroot: what a
# headless installation pulls in, what the console adds, and all of it into apt's cache, so that
# the container, whose network is private, installs from there.
echo "== what apt pulls in, in a throw-away Debian"
wait "$bootstrap" || fail "debootstrap failed: $(tail -n 5 "$scratch/debootstrap.log")"
bootstrap=""
part_took "waiting for debootstrap"
in_root() { $sudo chroot "$target" "$@"; }
apt_in_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@"; }
debs=/srv/rolvan
$sudo mkdir -p "$target$debs"
$sudo cp "$server_deb" "$console_deb" "$upgrade_deb" "$target$debs/"
server_deb="$debs/$(basename "$server_deb")"
console_deb="$debs/$(basename "$console_deb")"
upgrade_deb="$debs/$(basename "$upgrade_deb")"
$sudo cp /etc/resolv.conf "$target/etc/resolv.conf"
apt_in_root update >/dev/null
# apt's summary of an installation, without making it: pulls WHAT [OPTION...] PACKAGE...
pulls() {
    local what=$1 summary
    shift
    summary="$(in_root env DEBIAN_FRONTEND=noninteractive apt-get -q --assume-no install "$@" 2>&1 \
        || true)"
    echo "$what: $(grep -E 'newly installed|^Need to get|^After this operation' <<<"$summary" \
        | sed -E 's/^([0-9]+) upgraded, ([0-9]+) newly installed.*/\2 packages/' | paste -sd ';')"
}
pulls "rolvan-server" --no-install-recommends "$server_deb"
pulls "rolvan-server with recommends" "$server_deb"
pulls "rolvan-console and rolvan-server" --no-install-recommends "$server_deb" "$console_deb"
pulls "rolvan-console and rolvan-server with recommends" "$server_deb" "$console_deb"
# A headless installation pulls in no GUI library, not even through a library's dependencies.
headless="$(apt_in_root install --simulate --no-install-recommends "$server_deb")"
gui_packages='libqt6(gui|widgets|opengl|charts)|libx11|libxcb|libxkbcommon|libgl1|libglvnd|libegl|libglx'
! grep -E "^Inst ($gui_packages|libwayland|libgtk|mesa|libdrm|fontconfig)" <<<"$headless" \
    || fail "installing rolvan-server pulls in a GUI library"
apt_in_root install --download-only --no-install-recommends "$server_deb" "$console_deb" >/dev/null
# An operator of the group rolvan, which the installation makes.
in_root useradd --create-home --shell /bin/sh cafeop
part_took "apt's dependencies"

$sudo scripts/package-boot-check.sh "$target" "$server_deb" "$upgrade_deb" "$console_deb" \
    || fail "the packages' life under systemd failed"
part_took "the packages' life under systemd"
echo "package-check: rolvan-server and rolvan-console $version passed"
