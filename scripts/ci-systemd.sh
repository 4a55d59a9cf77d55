#!/usr/bin/env bash
# The packaged service under a real systemd: boots the Debian root of the package checks
# (scripts/ci-package.sh) with systemd-nspawn, installs the amd64 package in it, and
# against fieldpoll-sim devices and a victoria-metrics store on the shared loopback checks
#  - fieldpoll.service runs as user fieldpoll with no new privileges, a seccomp filter,
#    no capabilities and / read-only; its points are stored; it logs nothing; it is
#    Type=notify, ready, with a status line and a watchdog; run by hand without
#    NOTIFY_SOCKET it writes nothing on stderr;
#  - systemctl kill -s KILL is followed by a restart about 5 s later; a device that resets
#    the connection, then refuses, is retried inside: the process keeps running; frozen
#    with SIGSTOP, it is killed by the watchdog and restarted; silent reads longer than
#    the watchdog's interval do not trip it;
#  - systemd-analyze security rates it no worse than the README says;
#  - two fieldpoll@NAME instances, one per site: both sites' points are stored, and a
#    silent device in one site leaves the other's pass period as it was; a site's status
#    line names its silent device, and a stopped device while it is stopped;
#  - units with a missing and with a broken configuration fail, with the check's reason
#    in their journal;
#  - apt remove, then install: the enabled instances run again;
#  - apt purge removes the units, the configuration, the user and the enabled instances'
#    links, and names the administrator's files it leaves.
# Run as root. Uses build-package/amd64 when it holds this commit's package.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/debian_root.sh
bash scripts/bootstrap.sh package

fail() {
  echo "ci-systemd: $*" >&2
  if [ -n "${leader:-}" ]; then
    echo "ci-systemd: the container's journal of fieldpoll, last lines:" >&2
    in_ct journalctl -q --no-pager -n 30 -u 'fieldpoll*' >&2 || true
  fi
  exit 1
}
say() { echo "systemd: $*"; }
out=${FIELDPOLL_PACKAGE_DIR:-build-package}
[ "$(cat "$out/amd64/source-commit" 2>/dev/null)" = "$(git rev-parse HEAD 2>/dev/null)" ] || bash scripts/package.sh amd64 >/dev/null
deb=$(ls "$out"/amd64/fieldpoll_*_amd64.deb)
sim=$out/amd64/tools/sim/fieldpoll-sim

work=$(mktemp -d /tmp/fieldpoll-systemd.XXXXXX)
machine=fieldpoll-ci-$$
root=$work/root
pids=()
nspawn=
leader=
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$leader" ] && kill -0 "$leader" 2>/dev/null; then
    in_ct systemctl poweroff >/dev/null 2>&1 || true
    for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
  fi
  # A container that did not power off: its PID 1 first (that ends its whole PID
  # namespace), then nspawn, so nothing runs in the root when it is removed.
  [ -z "$leader" ] || kill -9 "$leader" 2>/dev/null || true
  [ -z "$nspawn" ] || { kill -9 "$nspawn" 2>/dev/null || true; wait "$nspawn" 2>/dev/null || true; }
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The container's systemd made cgroups of its own inside: the deepest go first.
  for hierarchy in systemd unified; do
    [ ! -d "/sys/fs/cgroup/$hierarchy/$machine" ] ||
      find "/sys/fs/cgroup/$hierarchy/$machine" -depth -type d -exec rmdir {} + 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

in_ct() { nsenter -t "$leader" -m -u -i -n -p -C -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
wait_for() {  # SECONDS WHAT COMMAND...: polls every 0.1 s
  local limit=$1 what=$2
  shift 2
  for _ in $(seq $((limit * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  fail "$what within $limit s"
}
free_ports() {  # N: that many loopback ports free at this moment
  /usr/bin/python3 -c '
import socket, sys
socks = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in socks: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))' "$1"
}

# --- the store and the devices, outside on the loopback the container shares --------
read -r store_port site_a_port site_b_port silent_port reset_port < <(free_ports 5)
store=http://127.0.0.1:$store_port
victoria-metrics -storageDataPath="$work/store" -httpListenAddr="127.0.0.1:$store_port" \
  -search.latencyOffset=0s >"$work/store.log" 2>&1 &
pids+=($!)
wait_for 30 "victoria-metrics did not answer" curl -sf "$store/health"
cat >"$work/map.json" <<'JSON'
{"registers": [
  {"address": 0, "pattern": "constant", "value": 65534},
  {"address": 1, "pattern": "counter", "start": 1},
  {"address": 2, "words": 2, "pattern": "constant", "value": 100000}
]}
JSON
start_sim() {  # PORT [OPTIONS...]
  local port=$1
  shift
  "$sim" -map "$work/map.json" -listen "127.0.0.1:$port" "$@" 2>"$work/sim-$port.log" &
  pids+=($!)
  wait_for 10 "fieldpoll-sim on $port did not listen" grep -q "listening on" "$work/sim-$port.log"
}
start_sim "$site_a_port"
site_a_sim=${pids[-1]}
start_sim "$site_b_port"
start_sim "$silent_port" -unit 7   # fieldpoll asks for unit 85: never answered

# A configuration: NAME SAMPLE_RATE DEVICE:PORT...; every device reads the map's registers.
config() {
  local name=$1 rate=$2 devices= d
  shift 2
  for d in "$@"; do
    devices+="${devices:+, }{\"name\": \"${d%%:*}\", \"modbus\": {\"protocol\": \"tcp\", \"host\": \"127.0.0.1\", \"port\": ${d##*:}},
      \"registers\": [{\"name\": \"fffe\", \"address\": 0, \"quantity\": 1, \"factor\": 0.1},
                      {\"name\": \"count\", \"address\": 1, \"quantity\": 1, \"factor\": 1},
                      {\"name\": \"energy\", \"address\": 2, \"quantity\": 2, \"factor\": 0.01}]}"
  done
  echo "{\"sample_rate\": $rate, \"influxdb_host\": \"127.0.0.1\", \"influxdb_port\": $store_port,
    \"influxdb_token\": \"ci\", \"devices\": [$devices]}"
}
# Series names and time stamps (ms) of stored points whose series match REGEX.
stored() { curl -sf "$store/internal/force_flush" >/dev/null && curl -sf "$store/api/v1/export" --data-urlencode "match[]={__name__=~\"$1\"}"; }
stored_count() { stored "$1" | /usr/bin/python3 -c 'import json, sys; print(sum(len(json.loads(l)["values"]) for l in sys.stdin if l.strip()))'; }
# The median gap in seconds between the stored points of series SERIES, from T0 (ms) on
# ("none" below 3 points).
median_period() {
  stored "$1" | /usr/bin/python3 -c '
import json, statistics, sys
t0 = int(sys.argv[1])
ts = sorted(t for l in sys.stdin if l.strip() for t in json.loads(l)["timestamps"] if t >= t0)
gaps = [(b - a) / 1000 for a, b in zip(ts, ts[1:])]
print("%.2f" % statistics.median(gaps) if len(gaps) >= 2 else "none")' "$2"
}
now_ms() { date +%s%3N; }

# --- boot ---------------------------------------------------------------------------
debian_root "$root" "$(package_root_tar)" "$(package_root_packages)" || fail "no Debian root"
printf '127.0.0.1 localhost\n::1 localhost\n' >"$root/etc/hosts"
cp "$deb" "$root/root/fieldpoll.deb"   # not /tmp: a tmpfs covers it after boot
for hierarchy in systemd unified; do mkdir -p "/sys/fs/cgroup/$hierarchy/$machine"; done
(
  echo $BASHPID >"/sys/fs/cgroup/systemd/$machine/cgroup.procs"
  echo $BASHPID >"/sys/fs/cgroup/unified/$machine/cgroup.procs"
  exec systemd-nspawn -q -D "$root" -M "$machine" -b --register=no --keep-unit </dev/null >"$work/boot.log" 2>&1
) &
nspawn=$!
wait_for 30 "the container's systemd did not start" pgrep -P "$nspawn" -x systemd
leader=$(pgrep -P "$nspawn" -x systemd)
booted() { [[ $(in_ct systemctl is-system-running 2>/dev/null) =~ ^(running|degraded)$ ]]; }
wait_for 60 "the container did not finish booting" booted
say "booted $(in_ct systemctl --version | head -n1)"

in_ct dpkg -i /root/fieldpoll.deb >/dev/null
config main 1 "site:$site_a_port" | in_ct tee /etc/fieldpoll/config.json >/dev/null
in_ct systemctl start fieldpoll
main_pid() { in_ct systemctl show -p MainPID --value "${1:-fieldpoll}"; }
pid=$(main_pid)
[ "$pid" -gt 0 ] || fail "fieldpoll.service has no main process: $(in_ct systemctl status fieldpoll --no-pager || true)"

# --- the sandbox in force -------------------------------------------------------------
user=$(in_ct stat -c %U "/proc/$pid")
status=$(in_ct cat "/proc/$pid/status")
field() { awk -v k="$1:" '$1 == k { print $2 }' <<<"$status"; }
[ "$user" = fieldpoll ] || fail "runs as $user"
[ "$(field NoNewPrivs)" = 1 ] || fail "NoNewPrivs is $(field NoNewPrivs)"
[ "$(field Seccomp)" = 2 ] || fail "no seccomp filter (Seccomp: $(field Seccomp))"
for cap in CapInh CapPrm CapEff CapBnd CapAmb; do
  [ "$(field $cap)" = 0000000000000000 ] || fail "$cap is $(field $cap)"
done
# The last mount on / in its mount namespace is the one it sees.
root_options=$(in_ct awk '$5 == "/" { o = $6 } END { print o }' "/proc/$pid/mountinfo")
[[ ,$root_options, == *,ro,* ]] || fail "/ is mounted $root_options"
say "sandbox: user $user, NoNewPrivs 1, Seccomp 2 (filter), no capabilities, / mounted $root_options"

have_values() { [ "$(stored_count "$1")" -ge "$2" ]; }  # REGEX COUNT
wait_for 20 "no points of fieldpoll.service stored" have_values 'site_.+' 9
sleep 3
logged=$(in_ct journalctl -q --no-pager -o cat -t fieldpoll)
[ -z "$logged" ] || fail "fieldpoll logged in normal running: $logged"
say "points stored ($(stored_count 'site_.+') values), nothing in the journal"

# --- readiness and status -------------------------------------------------------------
show() { in_ct systemctl show -p "$2" --value "$1"; }  # UNIT PROPERTY
[ "$(show fieldpoll Type)" = notify ] || fail "fieldpoll.service is Type=$(show fieldpoll Type)"
[ "$(show fieldpoll ActiveState)/$(show fieldpoll SubState)" = active/running ] ||
  fail "fieldpoll.service is $(show fieldpoll ActiveState)/$(show fieldpoll SubState) after its start"
watchdog=$(show fieldpoll WatchdogUSec)
[ "$watchdog" = 30s ] || fail "the watchdog is $watchdog, want 30s"
[[ $(show fieldpoll StatusText) =~ ^1\ of\ 1\ devices\ answered\;\ last\ point\ 20[0-9-]{8}T ]] ||
  fail "fieldpoll.service's status is \"$(show fieldpoll StatusText)\""
# By hand, without NOTIFY_SOCKET: nothing on stderr (the collector runs until timeout ends it).
by_hand=0
in_ct timeout 3 /usr/bin/fieldpoll -c /etc/fieldpoll/config.json >/dev/null 2>"$work/by-hand.err" || by_hand=$?
[ "$by_hand" = 124 ] || fail "by hand the collector ended with status $by_hand: $(cat "$work/by-hand.err")"
[ ! -s "$work/by-hand.err" ] || fail "by hand, without NOTIFY_SOCKET, it wrote: $(cat "$work/by-hand.err")"
say "Type=notify, ready, watchdog $watchdog, status \"$(show fieldpoll StatusText)\"; by hand nothing on stderr"

# --- restarts ---------------------------------------------------------------------------
# The time in s from the unit's first "Main process exited" line matching PATTERN since
# SINCE (s) to the next "Started" line; nothing while there is no such pair.
restart_delay() {  # SINCE PATTERN
  in_ct journalctl -q --no-pager -o short-unix -u fieldpoll --since "@$1" | awk -v pattern="$2" '
    /Main process exited/ && index($0, pattern) && !exited { exited = $1 }
    /Started / && exited { printf "%.1f", $1 - exited; exit }'
}
restarted() { [ -n "$(restart_delay "$@")" ]; }
since=$(date +%s)
in_ct systemctl kill -s KILL fieldpoll
wait_for 15 "fieldpoll.service was not restarted after SIGKILL" restarted "$since" status=9/KILL
killed_delay=$(restart_delay "$since" status=9/KILL)

/usr/bin/python3 scripts/lib/resetting_device.py "$reset_port" >"$work/reset.log" 2>&1 &
pids+=($!)
wait_for 10 "the resetting device did not listen" grep -q "listening on" "$work/reset.log"
config main 1 "resetting:$reset_port" | in_ct tee /etc/fieldpoll/config.json >/dev/null
since=$(date +%s)
in_ct systemctl restart fieldpoll
restart_failed() { in_ct journalctl -q --no-pager -o cat -u fieldpoll --since "@$1" | grep -q "failed to restart: "; }
wait_for 20 "fieldpoll.service logged no failed reopen of the resetting device" restart_failed "$since"
pid=$(main_pid)
sleep 3  # retries of the refusing device, 1 and 2 s apart
[ "$(main_pid)" = "$pid" ] || fail "fieldpoll.service ended after a failed reopen"
awk -v d="$killed_delay" 'BEGIN { exit !(d >= 4.5 && d <= 7) }' || fail "restarted after $killed_delay s, want about 5 s"
say "restart ${killed_delay} s after SIGKILL; a device reset, then refused, is retried with the process running"
config main 1 "site:$site_a_port" | in_ct tee /etc/fieldpoll/config.json >/dev/null

# --- the watchdog: frozen, killed and restarted (checked after the sites, meanwhile) -------
in_ct systemctl restart fieldpoll
frozen_pid=$(main_pid)
frozen_at=$(date +%s.%N)
in_ct systemctl kill -s STOP --kill-who=main fieldpoll

# --- the security rating ----------------------------------------------------------------
promised=$(grep -oE 'systemd-analyze security fieldpoll` rates it (about )?[0-9]+(\.[0-9]+)?' README.md | awk '{print $NF}')
[ -n "$promised" ] || fail "the README names no rating of systemd-analyze security"
for unit in fieldpoll.service fieldpoll@site-a.service; do
  rating=$(in_ct systemd-analyze security "$unit" 2>/dev/null | awk '/Overall exposure level/ { print $(NF-2) }')
  [ -n "$rating" ] || fail "systemd-analyze security $unit gave no rating"
  awk -v r="$rating" -v p="$promised" 'BEGIN { exit !(r <= p) }' || fail "$unit rated $rating, the README says $promised"
  say "systemd-analyze security $unit: $rating (README: $promised)"
done

# --- one collector per site -------------------------------------------------------------
write_site() {  # NAME CONFIG...
  local name=$1
  shift
  config "$@" | in_ct sh -c "umask 027 && cat >/etc/fieldpoll/$name.json && chgrp fieldpoll /etc/fieldpoll/$name.json"
}
write_site site-a site_a 1 "site_a:$site_a_port"
in_ct systemctl enable --now -q fieldpoll@site-a
sleep 1
t0=$(now_ms)
sleep 6
alone=$(median_period 'site_a_count' "$t0")
# site-b: one good device and one that never answers (each of its registers waits 1 s).
write_site site-b site_b 1 "site_b:$site_b_port" "site_b_silent:$silent_port"
in_ct systemctl enable --now -q fieldpoll@site-b
sleep 1
t1=$(now_ms)
sleep 14
beside=$(median_period 'site_a_count' "$t1")
stretched=$(median_period 'site_b_count' "$t1")
[ "$alone" != none ] && [ "$beside" != none ] && [ "$stretched" != none ] ||
  fail "too few points: site-a alone $alone, beside site-b $beside, site-b $stretched"
awk -v a="$alone" -v b="$beside" 'BEGIN { d = a - b; exit !(d < 0.25 && d > -0.25) }' ||
  fail "site-a's pass period went from $alone s to $beside s beside site-b"
awk -v s="$stretched" 'BEGIN { exit !(s >= 3) }' || fail "site-b's silent device did not stretch its passes ($stretched s)"
for name in site-a site-b; do
  [ "$(in_ct systemctl is-active "fieldpoll@$name")" = active ] || fail "fieldpoll@$name is not active"
  [ "$(in_ct systemctl show -p User --value "fieldpoll@$name")" = fieldpoll ] || fail "fieldpoll@$name runs as another user"
done
say "fieldpoll@site-a and fieldpoll@site-b: both sites stored; site-a's pass period $alone s alone," \
  "$beside s beside site-b, whose silent device stretches its own to $stretched s"

# --- the status line of a site ----------------------------------------------------------
status_says() { [[ $(show "$1" StatusText) == *"$2"* ]]; }  # UNIT TEXT
silent='failing: site_b_silent (request timed out)'
wait_for 10 "fieldpoll@site-b's status does not name its silent device" status_says fieldpoll@site-b "$silent"
[[ $(show fieldpoll@site-b StatusText) =~ ^1\ of\ 2\ devices\ answered\;\ last\ point\ [0-9T:Z-]+\;\ failing:\ site_b_silent\ \(request\ timed\ out\)$ ]] ||
  fail "fieldpoll@site-b's status is \"$(show fieldpoll@site-b StatusText)\""
say "systemctl status of a site with one silent device:"
in_ct systemctl status --no-pager -n 0 fieldpoll@site-b | sed 's/^/  /' || true
stopped_at=$(date +%s.%N)
kill -STOP "$site_a_sim"
wait_for 10 "fieldpoll@site-a's status does not name its stopped device" \
  status_says fieldpoll@site-a 'failing: site_a (request timed out)'
named=$(awk -v t="$stopped_at" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - t }')
back_at=$(date +%s.%N)
kill -CONT "$site_a_sim"
wait_for 10 "fieldpoll@site-a's status still names its device once it is back" \
  eval '! status_says fieldpoll@site-a failing'
say "a stopped device named in its site's status after $named s, dropped" \
  "$(awk -v t="$back_at" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - t }') s after it is back"

# --- a missing and a broken configuration: the check fails the start, with its reason ------
write_site broken-json site_x 1 "site_x:$site_a_port"
in_ct sed -i 's/"sample_rate": 1,/"sample_rate": 1,,/' /etc/fieldpoll/broken-json.json
in_ct systemctl start --no-block fieldpoll@missing fieldpoll@broken-json
# UNIT TEXT: a line of the unit's journal begins with TEXT.
journal_says() { in_ct journalctl -q --no-pager -o cat -u "$1" | T=$2 awk 'index($0, ENVIRON["T"]) == 1 { f = 1 } END { exit !f }'; }
wait_for 10 "fieldpoll@missing's journal lacks the check's reason" journal_says fieldpoll@missing \
  "error: /etc/fieldpoll/missing.json cannot be read: No such file or directory"
wait_for 10 "fieldpoll@broken-json's journal lacks the check's reason" journal_says fieldpoll@broken-json \
  'error: /etc/fieldpoll/broken-json.json is not valid JSON: line 1, column 19, at ", \"influxdb_host\"'
for name in missing broken-json; do
  state=$(show "fieldpoll@$name" ActiveState)/$(show "fieldpoll@$name" Result)
  [[ $state == @(activating|failed)/exit-code ]] || fail "fieldpoll@$name is $state with a failed check"
done
say "a missing and a broken configuration fail the unit's start with the check's reason:"
in_ct journalctl -q --no-pager -o cat -u fieldpoll@missing -u fieldpoll@broken-json | grep '^error: ' | sort -u | sed 's/^/  /'
in_ct systemctl stop fieldpoll@missing fieldpoll@broken-json
in_ct rm /etc/fieldpoll/broken-json.json

# --- the watchdog ---------------------------------------------------------------------------
# Silent reads are progress: site-b under a 3 s watchdog, shorter than its silent device's
# 3 s of unanswered reads per pass, keeps running (this waits while the frozen one times out).
dropin=/etc/systemd/system/fieldpoll@site-b.service.d
in_ct mkdir -p "$dropin"
printf '[Service]\nWatchdogSec=3s\n' | in_ct tee "$dropin/watchdog.conf" >/dev/null
in_ct systemctl daemon-reload
in_ct systemctl restart fieldpoll@site-b
short_pid=$(main_pid fieldpoll@site-b)
sleep 9
[ "$(main_pid fieldpoll@site-b)" = "$short_pid" ] && ! journal_says fieldpoll@site-b "fieldpoll@site-b.service: Watchdog timeout" ||
  fail "fieldpoll@site-b was killed by a 3 s watchdog while its silent device was read"
in_ct rm -r "$dropin"
in_ct systemctl daemon-reload
in_ct systemctl restart fieldpoll@site-b
say "under a 3 s watchdog, a site whose silent device takes 3 s of each pass ran 9 s unharmed"
# The unit's journal since the freeze: the watchdog's time-out, then the next start.
watchdog_restart() {
  in_ct journalctl -q --no-pager -o short-unix -u fieldpoll --since "@${frozen_at%.*}" | awk -v t0="$frozen_at" '
    /Watchdog timeout/ && !fired { fired = $1 }
    /Started / && fired { printf "%.1f %.1f\n", fired - t0, $1 - t0; exit }'
}
watchdog_restarted() { [ -n "$(watchdog_restart)" ]; }
wait_for 45 "fieldpoll.service frozen by SIGSTOP was not restarted by the watchdog" watchdog_restarted
read -r fired restarted_after < <(watchdog_restart)
[ "$(main_pid)" != "$frozen_pid" ] || fail "the frozen collector still runs"
awk -v f="$fired" 'BEGIN { exit !(f >= 29 && f <= 33) }' || fail "the watchdog fired $fired s after the freeze, want about 30 s"
say "frozen with SIGSTOP: the watchdog fired after $fired s, restarted $restarted_after s after the freeze"
in_ct systemctl stop fieldpoll

# --- remove, then install: the enabled instances run again ------------------------------
in_ct apt-get remove -y -q fieldpoll >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "apt remove failed"; }
[ "$(in_ct systemctl is-active fieldpoll@site-a)" != active ] || fail "fieldpoll@site-a runs after apt remove"
in_ct dpkg -i /root/fieldpoll.deb >/dev/null
both_active() { [ "$(in_ct systemctl is-active fieldpoll@site-a fieldpoll@site-b | sort -u)" = active ]; }
wait_for 15 "fieldpoll@site-a and fieldpoll@site-b did not start again after remove and install" both_active
say "remove, then install: both enabled instances run again"

# --- purge ----------------------------------------------------------------------------------
# The instances stay enabled, and the administrator's own files stay in place.
in_ct apt-get purge -y -q fieldpoll >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt purge failed"; }
for gone in /lib/systemd/system/fieldpoll.service /lib/systemd/system/fieldpoll@.service /etc/fieldpoll/config.json; do
  [ ! -e "$root$gone" ] || fail "purge left $gone"
done
links=$(find "$root/etc/systemd/system" -name 'fieldpoll*' 2>/dev/null)
[ -z "$links" ] || fail "purge left the links $links"
for name in site-a site-b; do
  grep -qF "fieldpoll: left /etc/fieldpoll/$name.json (not the package's; remove it by hand)" "$work/purge.log" ||
    fail "purge did not name /etc/fieldpoll/$name.json: $(cat "$work/purge.log")"
done
[ "$(ls "$root/etc/fieldpoll")" = "$(printf 'site-a.json\nsite-b.json')" ] || fail "purge left $(ls "$root/etc/fieldpoll")"
! in_ct getent passwd fieldpoll >/dev/null || fail "purge left the user fieldpoll"
say "purge: units, config.json, the user and the enabled instances' links gone; it named the two files it left"
