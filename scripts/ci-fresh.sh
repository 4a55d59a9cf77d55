#!/usr/bin/env bash
# The README's two commands on a machine that has nothing the project did not install:
# a bare Debian minbase root (debootstrap, plus git and ca-certificates only; cached as
# a tar in FIELDPOLL_CACHE_DIR, default /var/cache/fieldpoll-ci), a clone of the commit
# under test inside it, and there, through chroot:
#  - `bash scripts/test.sh` passes (it installs what it needs from apt's sources);
#  - `bash scripts/demo.sh` starts, the points of its meters become queryable in its
#    store, and SIGINT to its process group (Ctrl-C in a terminal) leaves no process and
#    no temporary folder behind.
# Run as root. Every exit path unmounts what it mounted.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/debian_root.sh
bash scripts/bootstrap.sh package

fail() { echo "ci-fresh: $*" >&2; exit 1; }
say() { echo "fresh: $*"; }
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
tar=${FIELDPOLL_CACHE_DIR:-/var/cache/fieldpoll-ci}/root-$suite-minbase-git-ca-certificates.tar
# Resolved, so that it compares equal to the root links of the processes inside it.
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/fieldpoll-fresh.XXXXXX")")
root=$work/root
mounts=(proc sys dev dev/pts run)

# The processes running inside the root (their root directory is it).
inside() {
  local link pid
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}
    pid=${pid%/root}
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && echo "$pid"
  done
  return 0
}
cleanup() {
  trap - EXIT INT TERM
  local pids left m
  pids=$(inside)
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  for m in $(printf '%s\n' "${mounts[@]}" | tac); do
    ! mountpoint -q "$root/$m" || umount -l "$root/$m" || true
  done
  left=$(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts)
  if [ -n "$left" ]; then
    echo "ci-fresh: still mounted, $work kept: $left" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

debian_root "$root" "$tar" git,ca-certificates || fail "no Debian root"
# What a newcomer's machine has besides: apt's sources, a resolver and a hosts file.
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
[ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$root/etc/apt/"
cp /etc/resolv.conf /etc/hosts "$root/etc/"
commit=$(git rev-parse HEAD)
git clone -q --no-hardlinks . "$root/root/fieldpoll"
git -C "$root/root/fieldpoll" checkout -q --detach "$commit"

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/run"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb "$@"; }

# --- the test command --------------------------------------------------------------------
say "bash scripts/test.sh in a bare $suite root, commit ${commit:0:12}"
started=$(date +%s)
in_root bash -c 'cd /root/fieldpoll && bash scripts/test.sh' >"$work/test.log" 2>&1 ||
  { tail -n 60 "$work/test.log" >&2; fail "bash scripts/test.sh failed on the fresh root"; }
grep -E '^[0-9]+% tests passed|tests failed out of' "$work/test.log" | sed 's/^/fresh: /' || true
say "test command passed in $(($(date +%s) - started)) s"
left=$(inside)
[ -z "$left" ] || fail "the test command left processes: $(ps -o pid=,args= -p ${left//$'\n'/,})"

# --- the run command, stopped as Ctrl-C stops it ----------------------------------------
tmp_before=$(ls -A "$root/tmp" | LC_ALL=C sort)
# In a session of its own, as a terminal's foreground job: its process group is its pid.
# SIGINT as a terminal's shell leaves it, even if this script was started with it ignored.
setsid env --default-signal=INT chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb \
  bash -c 'cd /root/fieldpoll && exec bash scripts/demo.sh' </dev/null >"$work/demo.log" 2>&1 &
demo=$!
for _ in $(seq 600); do
  grep -q '^Ctrl-C stops' "$work/demo.log" && break
  kill -0 "$demo" 2>/dev/null || { cat "$work/demo.log" >&2; fail "the demo ended by itself"; }
  sleep 0.1
done
store=$(grep -o -m1 'http://127.0.0.1:[0-9]*' "$work/demo.log") || { cat "$work/demo.log" >&2; fail "the demo named no store"; }
stored() {  # the demo's own query, as it prints it
  curl -sf "$store/internal/force_flush" >/dev/null &&
    curl -sf "$store/api/v1/export" --data-urlencode 'match[]={__name__=~"meter_.+|reference_.+"}'
}
for _ in $(seq 150); do
  [ "$(stored | grep -c '"__name__"')" -ge 2 ] && break
  sleep 0.2
done
series=$(stored | grep -c '"__name__"' || true)
[ "$series" -ge 2 ] || { cat "$work/demo.log" >&2; fail "no points of the demo in its store at $store"; }
reference=$(stored | grep -o '"__name__":"reference_fffe_x0_1"},"values":\[[^],]*' | head -n1)
say "the demo's store at $store holds $series series (${reference:-no reference_fffe_x0_1})"

kill -INT -- "-$demo"
for _ in $(seq 300); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$demo" 2>/dev/null || fail "the demo is still running 30 s after SIGINT"
status=0
wait "$demo" || status=$?
sleep 0.5
left=$(inside)
[ -z "$left" ] || fail "SIGINT left processes: $(ps -o pid=,args= -p ${left//$'\n'/,})"
new_tmp=$(LC_ALL=C comm -13 <(echo "$tmp_before") <(ls -A "$root/tmp" | LC_ALL=C sort))
[ -z "$new_tmp" ] || fail "SIGINT left in /tmp: $new_tmp"
say "SIGINT to the demo's process group: it ended (status $status), no process and nothing in /tmp left"
