#!/usr/bin/env bash
# Boots the throw-away Debian that scripts/package-check.sh installed the package into, under its
# own systemd in a container with a private network, and checks the service there as a cafe runs
# it: enabled and started it reports ready, a client PC on the container's LAN is served a
# Diablo II pair, a killed server is restarted, a stop ends it cleanly, and rolvan-admin keeps
# the pools meanwhile as the service's user and as an operator of its group (cafeop, which the
# caller made). The container is shut down again at the end; the tree is left for more checks.
# Every wait is bounded; the container and the client's network namespace go on any exit.
# Usage: scripts/package-boot-check.sh ROOT   (as root)
set -euo pipefail

fail() {
    # The service's last lines say more than the failed check alone.
    [ -z "${leader:-}" ] || in_box journalctl --unit=rolvan-server --no-pager --lines=30 >&2 || true
    echo "package-boot-check: $*" >&2
    exit 1
}

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    fail "usage: $0 ROOT"
fi
[ "$(id -u)" -eq 0 ] || fail "needs root (a container and network namespaces)"
root_dir="$(cd "$1" && pwd)"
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
folder=/var/lib/rolvan-server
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

# Commands inside the running container: its namespaces, its root and a clean environment. The
# limit is above systemd's own for a stop (90 s).
in_box() {
    timeout -k 5 100 nsenter --target "$leader" --all \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
unit_state() {
    in_box systemctl show "$unit" --property="$1" --value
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

echo "== boot the package's Debian under systemd (container, private network)"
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

echo "== enable --now $unit"
in_box systemctl enable --now "$unit"
for property in ActiveState=active SubState=running Type=notify Result=success; do
    [ "$(unit_state "${property%%=*}")" = "${property#*=}" ] \
        || fail "$unit: ${property%%=*} is $(unit_state "${property%%=*}"), not ${property#*=}"
done
first_pid="$(unit_state MainPID)"
echo "$unit: active (running), ready, main PID $first_pid"
start_line() { in_box journalctl --unit="$unit" --no-pager --output=cat | grep -E 'Rolvan_Server .* started'; }
wait_for 5 start_line >/dev/null || fail "the journal has no start line of the server"
echo "journal: $(start_line | tail -n 1)"

# rolvan-admin beside the running service, with Debian's umask, as the service's user and as the
# operator: the expansion keys that make the first pairs.
echo "== rolvan-admin as rolvan and as cafeop while the service runs"
admin_as() {
    local user=$1
    shift
    in_box runuser -u "$user" -- sh -c 'umask 022; exec rolvan-admin "$@"' rolvan-admin "$@"
}
echo D2EXP-0001 | admin_as rolvan add-keys Diablo2_Exp -
echo D2EXP-0002 | admin_as cafeop add-keys Diablo2_Exp -
for user in rolvan cafeop; do
    status="$(admin_as "$user" status)"
    grep -Eq '^Diablo2_Exp +2 +0 +0$' <<<"$status" \
        || fail "rolvan-admin as $user does not see both expansion keys: $status"
    echo "rolvan-admin status as $user: $(grep -E '^Diablo2(_Exp)? ' <<<"$status" | tr -s ' ' | paste -sd ';')"
done
[ "$(in_box stat -c '%a %G' "$folder/List.ini")" = "660 rolvan" ] \
    || fail "List.ini is not 0660 of the group rolvan"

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
status="$(admin_as cafeop status)"
[ "$(grep -Ec '^(Diablo2 +2|Diablo2_Exp +1) +1 +0$' <<<"$status")" = 2 ] \
    || fail "List.ini does not record the pair as held: $status"
echo "rolvan-admin status as cafeop: $(grep -E '^Diablo2(_Exp)? ' <<<"$status" | tr -s ' ' | paste -sd ';')"

echo "== kill -9 of the main process: systemd restarts the service"
in_box sh -c "kill -KILL $first_pid"
killed_at=$(now_ms)
restarted() {
    [ "$(unit_state NRestarts)" = 1 ] && [ "$(unit_state ActiveState)" = active ] \
        && [ "$(unit_state SubState)" = running ] && [ "$(unit_state MainPID)" != "$first_pid" ] \
        && [ "$(unit_state MainPID)" != 0 ]
}
wait_for 30 restarted \
    || fail "not restarted within 30 s: $(in_box systemctl show "$unit" -p ActiveState -p SubState -p NRestarts -p MainPID | paste -sd ' ')"
echo "$unit: NRestarts=1, main PID $first_pid -> $(unit_state MainPID), active (running) again after $(took "$killed_at")"
# The same PC asks again and keeps its pair: the restarted server serves from the same List.ini.
again="$(ask_pair 30 again)" || fail "the restarted server served no pair"
echo "client $client_ip: $again"
[ "$(cut -d ' ' -f 1-3 <<<"$again")" = "$command $orgkey $expkey" ] \
    || fail "the restarted server handed the PC another pair"

echo "== stop $unit"
stopping_at=$(now_ms)
in_box systemctl stop "$unit"
stop_took="$(took "$stopping_at")"
[ "$(unit_state ActiveState)" = inactive ] || fail "$unit is $(unit_state ActiveState) after stop"
[ "$(unit_state Result)" = success ] || fail "$unit stopped with Result=$(unit_state Result)"
echo "$unit: inactive, Result=success, stop took $stop_took"
last="$(in_box journalctl --unit="$unit" --no-pager --output=cat | grep -E '^TavroCdkey : ' | tail -n 1)"
[ "$last" = "TavroCdkey : Rolvan_Server stopped" ] || fail "the server's log ends with '$last'"
echo "journal: $last"
grep -Eq '^Diablo2_Exp +1 +1 +0$' <<<"$(admin_as rolvan status)" || fail "the pools changed on the stop"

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
