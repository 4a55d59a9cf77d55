#!/usr/bin/env bash
# The collector at work on one machine: installs what is needed, builds, starts two
# simulated meters (fieldpoll-sim) and a local victoria-metrics store on free loopback
# ports, and runs fieldpoll against them in the foreground. Ctrl-C stops everything.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FIELDPOLL_BUILD_DIR:-$root/build}

bash "$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fieldpoll fieldpoll-sim

work=$(mktemp -d "${TMPDIR:-/tmp}/fieldpoll-demo.XXXXXX")
pids=()
stop_all() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Three loopback ports that are free at this moment.
read -r store_port meter_port reference_port < <(/usr/bin/python3 -c '
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))')

wait_for() {  # wait_for WHAT COMMAND...: up to 30 s
  local what=$1; shift
  for _ in $(seq 300); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "demo: $what did not come up; its log:" >&2
  cat "$work/$what.log" >&2
  exit 1
}

# No latency offset: a query shows the points of the last 30 seconds too.
victoria-metrics -storageDataPath="$work/store" -httpListenAddr="127.0.0.1:$store_port" \
  -search.latencyOffset=0s >"$work/victoria-metrics.log" 2>&1 &
pids+=($!)
wait_for victoria-metrics curl -sf "http://127.0.0.1:$store_port/health"

for device in meter:$meter_port reference:$reference_port; do
  name=${device%%:*} port=${device##*:}
  "$build/tools/sim/fieldpoll-sim" -map "$root/examples/demo/registers.json" \
    -listen "127.0.0.1:$port" 2>"$work/$name.log" &
  pids+=($!)
  wait_for "$name" grep -q "listening on" "$work/$name.log"
  cat "$work/$name.log"
done

# The demo configuration with this run's ports.
config=$work/config.json
/usr/bin/python3 - "$root/examples/demo/config.json" "$config" "$store_port" \
  "$meter_port" "$reference_port" <<'PY'
import json, sys
source, target, store, *devices = sys.argv[1:]
with open(source) as f:
    config = json.load(f)
config["influxdb_port"] = int(store)
for device, port in zip(config["devices"], devices):
    device["modbus"]["port"] = int(port)
with open(target, "w") as f:
    json.dump(config, f, indent=2)
PY

store=http://127.0.0.1:$store_port
cat <<TEXT

fieldpoll polls two simulated meters every 2 s and writes one point per meter per pass to
the store at $store (victoria-metrics; it files field F of measurement M as series M_F).
In another terminal, see the stored points:

  curl -s $store/internal/force_flush && curl -s $store/api/v1/export --data-urlencode 'match[]={__name__=~"meter_.+|reference_.+"}'

or only the latest value of each series:

  curl -s $store/internal/force_flush && curl -s $store/api/v1/query --data-urlencode 'query={__name__=~"meter_.+|reference_.+"}'

or the meter's word-swapped float32 voltage (input registers 0 and 1) and its 64-bit energy
counter (holding registers 20 to 23, Wh read as kWh):

  curl -s $store/internal/force_flush && curl -s $store/api/v1/query --data-urlencode 'query={__name__=~"meter_voltage_ln|meter_energy_total"}'

The store keeps about 12 significant digits: fieldpoll sends 6553.39990234375 for the register
0xFFFE times 0.1 (series reference_fffe_x0_1), the store shows 6553.39990234.

Configuration: $config   Logs of the store and the meters: $work
Below, every 3 s, the latest value the store holds for each series and its age, read back
from the store.
Ctrl-C stops fieldpoll, the meters and the store, and removes $work.

TEXT

# In the background and waited for, so that the traps run at once on Ctrl-C or a kill of
# this script, and stop fieldpoll with the rest; the table of the latest values too.
"$build/fieldpoll" -c "$config" &
collector=$!
pids+=("$collector")
/usr/bin/python3 "$root/scripts/lib/demo_latest.py" "$store" '{__name__=~"meter_.+|reference_.+"}' 3 &
pids+=($!)
wait "$collector"
