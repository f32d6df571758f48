#!/usr/bin/env bash
# Boots the throw-away Debian that scripts/package-check.sh prepared (the packages' dependencies
# already in apt's cache, the user cafeop made) under its own systemd, in a container with a
# private network, and runs the packages' whole life there as a cafe would, with the service's
# state checked after each step:
#   install (not enabled, not started; the files of the earlier /opt layout moved over and made
#   the server's), the operator's "enable --now", a client PC on the container's LAN served a
#   Diablo II pair, the usage report read by an operator of the group, kill -9 and systemd's
#   restart, a reload (SIGHUP), List.ini and cdset.ini made unreadable and readable again,
#   reinstall, upgrade to a higher version (restarted on the new programs), remove (stopped, the
#   pools kept), install again (enabled, so started), a clean stop, the window program of
#   rolvan-console holding the installation's lock (the service fails at once and says who holds
#   it), and purge (nothing of it left but the user). rolvan-admin keeps the pools meanwhile as
#   the service's user and as cafeop. apt never downloads here: the container has no way out.
# Every wait is bounded; the container and the client's network namespace go on any exit.
# Usage: scripts/package-boot-check.sh ROOT SERVER_DEB UPGRADE_DEB CONSOLE_DEB   (as root; the
# packages' paths are inside ROOT; UPGRADE_DEB is rolvan-server with a higher version)
set -euo pipefail

fail() {
    # The service's last lines say more than the failed check alone.
    [ -z "${leader:-}" ] || in_box journalctl --unit="$unit" --no-pager --lines=30 >&2 || true
    echo "package-boot-check: $*" >&2
    exit 1
}

if [ $# -ne 4 ] || [ ! -d "$1" ]; then
    fail "usage: $0 ROOT SERVER_DEB UPGRADE_DEB CONSOLE_DEB"
fi
[ "$(id -u)" -eq 0 ] || fail "needs root (a container and network namespaces)"
root_dir="$(cd "$1" && pwd)"
server_deb=$2 upgrade_deb=$3 console_deb=$4
for deb in "$server_deb" "$upgrade_deb" "$console_deb"; do
    [ -f "$root_dir/$deb" ] || fail "no $deb in $root_dir"
done
# Seconds, to the hundredth, since a time taken with now_ms; bounds are kept with SECONDS.
now_ms() {
    local now=${EPOCHREALTIME/[.,]/}
    echo $((now / 1000))
}
took() {
    local ms=$(($(now_ms) - $1))
    printf '%d.%02d s\n' $((ms / 1000)) $((ms % 1000 / 10))
}
started=$(now_ms)

# The LAN between the container and the client PC: a veth pair on a private /24, nothing of it in
# this machine's own network namespace.
client_ns="rvboot$$"
server_ip=192.168.77.1
client_ip=192.168.77.2
unit=rolvan-server
window=rolvan-window # the window program, as a transient unit of the operator's
folder=/var/lib/rolvan-server
programs=/usr/lib/rolvan-server
earlier=/opt/rolvan-server
wants=/etc/systemd/system/multi-user.target.wants/rolvan-server.service
dsh_state=/var/lib/systemd/deb-systemd-helper-enabled/rolvan-server.service.dsh-also
diablo_path='C:\Games\Diablo II\Diablo II.exe'

scratch="$(mktemp -d)"
nspawn=""
leader=""
cleanup() {
    # Killing the container's init ends everything in its PID namespace, its network with it.
    [ -z "$leader" ] || kill -KILL "$leader" 2>/dev/null || true
    if [ -n "$nspawn" ]; then
        for _ in $(seq 50); do
            kill -0 "$nspawn" 2>/dev/null || break
            sleep 0.2
        done
        kill -KILL "$nspawn" 2>/dev/null || true
    fi
    ip netns del "$client_ns" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Commands inside the running container, for at most $1 seconds: its namespaces, its root and a
# clean environment. in_box's limit is above systemd's own for a stop (90 s).
box_for() {
    local limit=$1
    shift
    timeout -k 5 "$limit" nsenter --target "$leader" --all \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
in_box() { box_for 100 "$@"; }
# apt from the cache that package-check.sh filled (the container could download nothing). The
# Debian is thrown away: dpkg need not sync each file it unpacks, which halves its time.
apt_in_box() {
    box_for 400 env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 \
        -o Dpkg::Options::=--force-unsafe-io --no-install-recommends "$@" >"$scratch/apt.log" 2>&1 \
        || { tail -n 30 "$scratch/apt.log" >&2; fail "apt-get $*"; }
    grep -E '^[0-9]+ upgraded|^rolvan' "$scratch/apt.log" || true
}
unit_state() {
    in_box systemctl show "$1" --property="$2" --value
}
# Checks the unit's properties after a step: expect STEP NAME=VALUE...
expect() {
    local step=$1 property name shown=""
    shift
    for property in "$@"; do
        name=${property%%=*}
        [ "$(unit_state "$unit" "$name")" = "${property#*=}" ] \
            || fail "$step: $unit's $name is '$(unit_state "$unit" "$name")', not '${property#*=}'"
        shown+=" $name=${property#*=}"
    done
    echo "$step:$shown"
}
# Checks a path's owner, group and mode: has_mode PATH USER:GROUP MODE
has_mode() {
    [ "$(in_box stat -c '%U:%G %a' "$1")" = "$2 $3" ] \
        || fail "$1 is $(in_box stat -c '%U:%G %a' "$1"), not $2 $3"
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1
    shift
    local until=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < until)) || return 1
        sleep 0.5
    done
}
console_tail() {
    tail -n 20 "$scratch/console.log" >&2 || true
}
# rolvan-admin as a user, with Debian's umask.
admin_as() {
    local user=$1
    shift
    in_box runuser -u "$user" -- sh -c 'umask 022; exec rolvan-admin "$@"' rolvan-admin "$@"
}
pools_as() {
    grep -E '^Diablo2(_Exp)? +[0-9]' <<<"$(admin_as "$1" status)" | tr -s ' ' | paste -sd ';'
}
# A page of the status endpoint, from the container's own loopback (its default address). The
# container has no HTTP client: this machine's Python, in the container's network namespace.
status_page() {
    timeout -k 5 15 nsenter --target "$leader" --net /usr/bin/python3 -I -c '
import sys, urllib.request
with urllib.request.urlopen("http://127.0.0.1:9142/" + sys.argv[1], timeout=5) as page:
    sys.stdout.write(page.read().decode())' "$1" 2>/dev/null
}

# The checks of what the server itself does under systemd: each leaves the service running.
# The usage report: written by the service, read by an operator of the group.
check_report() {
    echo "== the usage report, written by the service, read by an operator of the group"
    has_mode "$folder/report" rolvan:rolvan 2770
    # The service hands its report lines to the file within a second or so.
    wait_for 10 report_counts_hand_out || fail "the report counts no hand-out of Diablo2: $report"
    echo "rolvan-admin report as cafeop: Diablo2 handed out $hand_outs time(s)"
}

# rolvan-admin report as cafeop counts a hand-out of Diablo2; sets report and hand_outs.
report_counts_hand_out() {
    report="$(admin_as cafeop report --format csv)" || fail "rolvan-admin report failed as cafeop"
    # pool,entries,hand_outs,...
    hand_outs="$(awk -F, '$1 == "Diablo2" { print $3 }' <<<"$report")"
    [ "${hand_outs:-0}" -ge 1 ]
}

# systemctl reload sends SIGHUP, on which the server reads again what it can and goes on.
check_reload() {
    echo "== systemctl reload: SIGHUP, the server goes on"
    local pid restarts
    pid="$(unit_state "$unit" MainPID)" restarts="$(unit_state "$unit" NRestarts)"
    in_box systemctl reload "$unit"
    # A server that ended on the signal would be gone, or restarting, within this time.
    sleep 2
    expect "reloaded" ActiveState=active SubState=running MainPID="$pid" NRestarts="$restarts"
}

# List.ini and cdset.ini that another user made unreadable: the service goes on and says so on
# /status, /metrics and systemd's status line, and serves again once the modes are fixed.
check_unreadable_store() {
    echo "== List.ini and cdset.ini made root's and 0600: the service goes on and says so"
    local pid restarts said=yes status_text
    pid="$(unit_state "$unit" MainPID)" restarts="$(unit_state "$unit" NRestarts)"
    in_box sh -c "cd $folder && chown root:root List.ini cdset.ini && chmod 0600 List.ini cdset.ini"
    wait_for 15 store_readable 0 || said=""
    # The service looks at its files every 5 s for the status line.
    wait_for 15 status_names_file || true
    in_box sh -c "cd $folder && chown rolvan:rolvan List.ini cdset.ini && chmod 0660 List.ini cdset.ini"
    [ -n "$said" ] || fail "/status and /metrics do not say that the store is unreadable"
    status_names_file || fail "systemd's status line does not name the file: '$status_text'"
    echo "status line: $status_text"
    expect "unreadable" ActiveState=active SubState=running MainPID="$pid" NRestarts="$restarts"
    served_again "readable again"
    wait_for 15 store_readable 1 || fail "/status and /metrics do not say that the store is readable"
    expect "readable again" ActiveState=active MainPID="$pid" NRestarts="$restarts"
}
# Whether systemd's status line of the service names List.ini or cdset.ini; sets status_text.
status_names_file() {
    status_text="$(unit_state "$unit" StatusText)"
    grep -Eq 'List\.ini|cdset\.ini' <<<"$status_text"
}
# Whether /status and /metrics both say that the store is readable (1) or not (0).
store_readable() {
    local status
    status="$(status_page status)" && status_page metrics | grep -qx "rolvan_store_readable $1" \
        && python3 -c '
import json, sys
sys.exit(json.loads(sys.argv[1])["store"]["readable"] is not (sys.argv[2] == "1"))' "$status" "$1"
}

# The window program of rolvan-console, started by an operator, holds the installation: the
# service fails at once, is not restarted, and the journal names the holder.
check_lock_holder() {
    echo "== the window program holds the installation; the service refuses to start"
    local holder restarts said
    in_box systemd-run --quiet --unit="$window" --uid=cafeop --gid=cafeop \
        --property=SupplementaryGroups=rolvan --setenv=QT_QPA_PLATFORM=offscreen \
        --setenv=HOME=/home/cafeop "$programs/Rolvan_Server"
    wait_for 30 window_up || fail "the window program did not start: $(unit_state "$window" ActiveState)"
    holder="$(unit_state "$window" MainPID)" restarts="$(unit_state "$unit" NRestarts)"
    echo "window program: PID $holder as cafeop"
    ! in_box systemctl start "$unit" 2>/dev/null || fail "the service started beside the window program"
    # Long enough for a restart that RestartSec=5s would make.
    sleep 8
    expect "refused" ActiveState=failed Result=exit-code ExecMainStatus=69 NRestarts="$restarts"
    said="$(in_box journalctl --unit="$unit" --no-pager --output=cat --since=-60s)"
    if ! grep -q "Rolvan_Server" <<<"$said" || ! grep -qw "$holder" <<<"$said" \
        || ! grep -qw cafeop <<<"$said"; then
        fail "the journal does not name the program, PID $holder and cafeop: $(tail -n 5 <<<"$said")"
    fi
    echo "journal: $(grep -w "$holder" <<<"$said" | tail -n 1)"
    in_box systemctl stop "$window"
    in_box systemctl start "$unit"
    expect "started once the window program ended" ActiveState=active SubState=running
}
window_up() {
    in_box journalctl --unit="$window" --no-pager --output=cat | grep -qE 'Rolvan_Server .* started'
}

echo "== boot the prepared Debian under systemd (container, private network)"
systemd-nspawn --quiet --boot --private-network --keep-unit --register=no --console=pipe \
    --directory="$root_dir" --machine=rolvan-check </dev/null >"$scratch/console.log" 2>&1 &
nspawn=$!
# The container's init: the process whose PID namespace is not ours, under nspawn.
find_leader() {
    local pid
    for pid in $(pgrep -P "$nspawn"); do
        if [ "$(readlink "/proc/$pid/ns/pid")" != "$(readlink /proc/self/ns/pid)" ]; then
            leader=$pid
            return 0
        fi
    done
    kill -0 "$nspawn" 2>/dev/null || { console_tail; fail "systemd-nspawn ended at once"; }
    return 1
}
wait_for 30 find_leader || { console_tail; fail "no init started in the container within 30 s"; }
system_up() {
    state="$(in_box systemctl is-system-running 2>/dev/null || true)"
    [ "$state" = running ] || [ "$state" = degraded ]
}
state=""
wait_for 120 system_up || { console_tail; fail "the container's systemd is '$state' after 120 s"; }
echo "container init PID $leader, systemd: $state after $(took "$started")"
[ "$state" = running ] || in_box systemctl --failed --no-legend --plain || true

echo "== install $(basename "$server_deb") where an earlier package left its files in $earlier"
# The earlier layout's files, with owners and modes that would show the keys to every user or
# keep the service out, and a link that must not hand /etc/shadow over.
shadow="$(in_box stat -c '%U:%G %a' /etc/shadow)"
in_box sh -c "mkdir -p $earlier/report && : >$earlier/List.ini && : >$earlier/cdset.ini \
    && : >$earlier/report/2020-01-01.jsonl && chmod 0644 $earlier/List.ini \
    && chmod 0600 $earlier/cdset.ini && chmod 0755 $earlier/report \
    && ln -s /etc/shadow $earlier/game.json"
step_at=$(now_ms)
apt_in_box install "$server_deb"
# Not enabled on a first installation: the operator enables the service.
expect "installed in $(took "$step_at")" LoadState=loaded UnitFileState=disabled \
    ActiveState=inactive
has_mode "$folder" rolvan:rolvan 2770
for file in List.ini cdset.ini report/2020-01-01.jsonl; do
    has_mode "$folder/$file" rolvan:rolvan 660
done
has_mode "$folder/report" rolvan:rolvan 2770
in_box test -L "$earlier/game.json" || fail "the link in $earlier moved"
! in_box test -e "$folder/game.json" || fail "the link in $earlier moved"
[ "$(in_box stat -c '%U:%G %a' /etc/shadow)" = "$shadow" ] || fail "/etc/shadow changed"
echo "$earlier: List.ini, cdset.ini and report/ moved over as rolvan's (0660, 2770); the link stayed"
for program in rolvan-server kuvo rolvan-admin; do
    # Root's alone: neither the service nor a member of its group can replace what root runs.
    has_mode "$programs/$program" root:root 755
    libraries="$(in_box ldd "$programs/$program")"
    ! grep 'not found' <<<"$libraries" || fail "$program lacks a library"
    # The service's package needs no display: no GUI library in its programs.
    ! grep -E 'libQt6(Gui|Widgets|OpenGL)|libX|libxcb|libGL|libEGL|libwayland' <<<"$libraries" \
        || fail "$program loads a GUI library"
done
in_box test -f "$dsh_state" || fail "deb-systemd-helper keeps no record of the unit"

echo "== rolvan-admin as rolvan and as cafeop, the service stopped"
in_box usermod --append --groups rolvan cafeop
echo D2KEY-0001 | admin_as rolvan add-keys Diablo2 -
echo D2KEY-0002 | admin_as cafeop add-keys Diablo2 -
echo D2KEY-0003 | admin_as rolvan add-keys Diablo2 -
grep -Eq '^Diablo2 +3 +0 +0$' <<<"$(admin_as rolvan status)" \
    || fail "rolvan-admin does not see the keys it added"
has_mode "$folder/List.ini" rolvan:rolvan 660

echo "== systemctl enable --now $unit"
in_box systemctl enable --now "$unit"
expect "enabled" UnitFileState=enabled ActiveState=active SubState=running Type=notify \
    Result=success
first_pid="$(unit_state "$unit" MainPID)"
start_line() { in_box journalctl --unit="$unit" --no-pager --output=cat | grep -E 'Rolvan_Server .* started'; }
wait_for 5 start_line >/dev/null || fail "the journal has no start line of the server"
echo "journal: $(start_line | tail -n 1)"
echo D2EXP-0001 | admin_as rolvan add-keys Diablo2_Exp -
echo D2EXP-0002 | admin_as cafeop add-keys Diablo2_Exp -
for user in rolvan cafeop; do
    grep -Eq '^Diablo2_Exp +2 +0 +0$' <<<"$(admin_as "$user" status)" \
        || fail "rolvan-admin as $user does not see both expansion keys"
    echo "rolvan-admin status as $user, the service running: $(pools_as "$user")"
done

# A client PC: its own network namespace, linked to the container after the server started
# (the server opens its endpoints and joins the group once the address is there). It asks for a
# Diablo II pair by multicast, again every two seconds, and waits for the reply that names it on
# the group or as a broadcast.
ask_pair() {
    ip netns exec "$client_ns" timeout -k 5 "$(($1 + 10))" /usr/bin/python3 -I - \
        "$client_ip" "$server_ip" "$1" "$2" "$diablo_path" <<'EOF'
import json, select, socket, struct, sys, time

me, server, limit, tag, path = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
group, group_port, udp_port = "239.0.6.107", 1241, 1242
listeners = []
for port in (group_port, udp_port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", port))
    listeners.append(sock)
listeners[0].setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton(me)))
sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(me))
started = time.monotonic()
deadline, next_ask, asked = started + limit, started, 0
while time.monotonic() < deadline:
    if time.monotonic() >= next_ask:
        asked += 1
        request = {"command": "query_cdkey", "ip": me, "path": path, "game": "",
                   "param": f"{tag}-{asked}", "process": ""}
        sender.sendto(json.dumps(request).encode("cp949"), (group, group_port))
        next_ask += 2.0
    ready, _, _ = select.select(listeners, [], [], max(0.0, min(next_ask, deadline) - time.monotonic()))
    for sock in ready:
        payload, (sender_ip, _) = sock.recvfrom(65535)
        try:
            reply = json.loads(payload.decode("cp949"))
        except ValueError:
            continue
        if (sender_ip == server and isinstance(reply, dict) and reply.get("ip") == me
                and str(reply.get("param", "")).startswith(f"{tag}-")):
            print(f"{reply.get('command')} {reply.get('orgkey', '-')} {reply.get('expkey', '-')} "
                  f"after {time.monotonic() - started:.1f} s, {asked} request(s)")
            sys.exit(0)
sys.exit(f"no reply from {server} within {limit:.0f} s ({asked} requests)")
EOF
}
# The PC keeps the pair it was served first, whichever server answers it.
served_again() {
    local again
    again="$(ask_pair 30 "$1")" || fail "$1: the client was served no pair"
    echo "client $client_ip ($1): $again"
    [ "$(cut -d ' ' -f 1-3 <<<"$again")" = "$command $orgkey $expkey" ] \
        || fail "$1: the server handed the PC another pair"
}

echo "== a client PC on the container's LAN is served a Diablo II pair"
ip netns add "$client_ns"
ip -n "$client_ns" link set lo up
ip -n "$client_ns" link add pc0 type veth peer name lan0 netns "$leader"
ip -n "$client_ns" addr add "$client_ip/24" dev pc0
ip -n "$client_ns" link set pc0 up
ip -n "$client_ns" route add default dev pc0
# The container has no iproute2: this machine's ip, in the container's network namespace.
nsenter --target "$leader" --net ip addr add "$server_ip/24" dev lan0
nsenter --target "$leader" --net ip link set lan0 up
nsenter --target "$leader" --net ip route add default dev lan0
served="$(ask_pair 45 first)" || fail "the client was served no pair"
echo "client $client_ip: $served"
read -r command orgkey expkey _ <<<"$served"
[ "$command" = ack_cdkey ] || fail "the client got $command, not ack_cdkey"
[[ "$orgkey" =~ ^D2KEY-000[123]$ && "$expkey" =~ ^D2EXP-000[12]$ ]] \
    || fail "the pair $orgkey / $expkey is not from the pools"
held="$(pools_as cafeop)"
[ "$held" = "Diablo2 2 1 0;Diablo2_Exp 1 1 0" ] || fail "List.ini does not record the pair as held: $held"
echo "rolvan-admin status as cafeop: $held"

check_report

echo "== kill -9 of the main process: systemd restarts the service"
in_box sh -c "kill -KILL $first_pid"
killed_at=$(now_ms)
restarted() {
    [ "$(unit_state "$unit" NRestarts)" = 1 ] && [ "$(unit_state "$unit" SubState)" = running ] \
        && [ "$(unit_state "$unit" MainPID)" != "$first_pid" ] \
        && [ "$(unit_state "$unit" MainPID)" != 0 ]
}
wait_for 30 restarted || fail "not restarted within 30 s"
expect "restarted in $(took "$killed_at")" ActiveState=active SubState=running NRestarts=1
served_again "after kill -9"

check_reload
check_unreadable_store

echo "== reinstall $(basename "$server_deb")"
step_at=$(now_ms)
apt_in_box install --reinstall "$server_deb"
expect "reinstalled in $(took "$step_at")" UnitFileState=enabled ActiveState=active \
    SubState=running

echo "== upgrade to $(basename "$upgrade_deb")"
pid="$(unit_state "$unit" MainPID)"
step_at=$(now_ms)
apt_in_box install "$upgrade_deb"
expect "upgraded in $(took "$step_at")" UnitFileState=enabled ActiveState=active \
    SubState=running
new_pid="$(unit_state "$unit" MainPID)"
[ "$new_pid" != "$pid" ] || fail "the upgrade did not restart the service"
# Restarted on the new programs: its program file is the one installed, not a deleted one.
[ "$(in_box readlink "/proc/$new_pid/exe")" = "$programs/rolvan-server" ] \
    || fail "the service runs $(in_box readlink "/proc/$new_pid/exe")"
echo "main PID $pid -> $new_pid, running $programs/rolvan-server of" \
    "$(in_box dpkg-query -W -f "\${Version}" rolvan-server)"
served_again "after the upgrade"

echo "== remove rolvan-server"
apt_in_box remove rolvan-server
expect "removed" LoadState=not-found ActiveState=inactive
in_box test -f "$folder/List.ini" || fail "removing the package lost the pools"
in_box test -L "$wants" || fail "removing the package forgot that the service was enabled"

echo "== install $(basename "$server_deb") again: it was enabled, so it starts"
apt_in_box install "$server_deb"
expect "installed again" UnitFileState=enabled ActiveState=active SubState=running Result=success
held="$(pools_as cafeop)"
[ "$held" = "Diablo2 2 1 0;Diablo2_Exp 1 1 0" ] || fail "the pools changed: $held"
served_again "installed again"

echo "== systemctl stop $unit"
stopping_at=$(now_ms)
in_box systemctl stop "$unit"
expect "stopped in $(took "$stopping_at")" ActiveState=inactive Result=success
last="$(in_box journalctl --unit="$unit" --no-pager --output=cat | grep -E '^TavroCdkey : ' | tail -n 1)"
[ "$last" = "TavroCdkey : Rolvan_Server stopped" ] || fail "the server's log ends with '$last'"
echo "journal: $last"

echo "== install $(basename "$console_deb"); its window program holds the installation"
step_at=$(now_ms)
apt_in_box install "$console_deb"
echo "rolvan-console and its libraries installed in $(took "$step_at")"
! in_box ldd "$programs/Rolvan_Server" | grep 'not found' || fail "Rolvan_Server lacks a library"
check_lock_holder

echo "== purge rolvan-console and rolvan-server"
apt_in_box purge rolvan-console rolvan-server
expect "purged" LoadState=not-found ActiveState=inactive
for path in "$folder" /var/cache/rolvan-server "$earlier" "$programs" "$wants" "$dsh_state"; do
    ! in_box test -e "$path" -o -L "$path" || fail "purging left $path"
done
left="$(in_box dpkg-query -W -f "\${db:Status-Status}\n" 'rolvan-*' 2>/dev/null || true)"
! grep -Ev '^(not-installed)?$' <<<"$left" || fail "dpkg still knows the packages"
# Debian keeps system users (postrm says why).
in_box getent passwd rolvan >/dev/null || fail "purging removed the user rolvan"
echo "purged: no files, no unit, no enablement, no record; the user rolvan stays"

echo "== shut the container down"
down_at=$(now_ms)
in_box systemctl start --no-block poweroff.target
for _ in $(seq 120); do
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$nspawn" 2>/dev/null; then
    console_tail
    fail "the container did not shut down within 60 s"
fi
code=0
wait "$nspawn" || code=$?
nspawn="" leader=""
[ "$code" -eq 0 ] || { console_tail; fail "systemd-nspawn ended with $code"; }
echo "container down after $(took "$down_at")"
echo "package-boot-check: boot section took $(took "$started")"
