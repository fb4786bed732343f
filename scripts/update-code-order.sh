#!/usr/bin/env bash
# Writes src/main/varnet.order: the functions of the varnet binary that run
# while it starts on a fresh simulated Mac, waits idle, and the pointer then
# sweeps over the bar with magnification on. Those an idle wake runs come
# first, so that a wake touches few pages; then the rest, busiest first. The
# linker lays them out first, next to each other (src/main/CMakeLists.txt).
# usage: scripts/update-code-order.sh PATH/TO/varnet [DISPLAY_NUMBER]
#        (needs valgrind, Xvfb and xdotool; takes a few minutes)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
BIN=$(readlink -f "${1:?usage: update-code-order.sh PATH/TO/varnet [DISPLAY_NUMBER]}")
D=${2:-188}
W=$(mktemp -d /tmp/code-order.XXXX)
mkdir -p "$W/home/run"
chmod 700 "$W/home/run"
export DISPLAY=:$D
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
Xvfb ":$D" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
DPID=
cleanup() {
  [ -n "$DPID" ] && kill "$DPID" 2>/dev/null
  kill "$XPID" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT
sleep 1
xdotool mousemove 700 300
env HOME="$W/home" XDG_RUNTIME_DIR="$W/home/run" VARNET_MAC_ROOT="$W/home/mac" \
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$W/profile.%p" "$BIN" >"$W/log" 2>&1 &
DPID=$!
sleep 60 # start-up under valgrind
callgrind_control --dump=start-up "$DPID" >/dev/null 2>&1
sleep 12 # idle: the once-a-second polls
callgrind_control --dump=idle "$DPID" >/dev/null 2>&1
SWEEP=(mousemove 400 880)
for r in 1 2; do
  for i in $(seq 80); do SWEEP+=(mousemove_relative 8 0 sleep 0.0166); done
  for i in $(seq 80); do SWEEP+=(mousemove_relative -- -8 0 sleep 0.0166); done
done
xdotool "${SWEEP[@]}"
sleep 5
kill "$DPID"
wait "$DPID" || true
DPID=
python3 - "$BIN" src/main/varnet.order "$W" <<'PY'
import collections, glob, os, re, subprocess, sys
binary, out, work = sys.argv[1:4]
# The dock's own profiles are the largest; children it forks write their own.
# Each dump is a part of its own (profile.PID.N), in the order they were made.
by_pid = collections.defaultdict(list)
for path in glob.glob(os.path.join(work, 'profile.*')):
    by_pid[os.path.basename(path).split('.')[1]].append(path)
profiles = max(by_pid.values(), key=lambda paths: sum(os.path.getsize(p) for p in paths))
profiles.sort(key=lambda p: int(([1 << 30] + os.path.basename(p).split('.')[2:])[-1]))


def own_costs(profile):
    """The binary's functions in one profile, each with its own cost."""
    names_ob, names_fn, cost = {}, {}, collections.Counter()
    ob = fn = None
    after_call = False
    for line in open(profile, errors='replace'):
        line = line.rstrip('\n')
        m = re.match(r'^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$', line)
        if m:
            table = names_ob if m.group(2) == 'ob' else names_fn
            if m.group(4):
                table[m.group(3)] = m.group(4)
            if not m.group(1):
                if m.group(2) == 'ob':
                    ob = table[m.group(3)]
                else:
                    fn = table[m.group(3)]
                    if ob == binary:
                        cost[fn] += 0
            continue
        if line.startswith('calls='):
            after_call = True
            continue
        if after_call:  # the inclusive cost of a call, not the function's own
            after_call = False
            continue
        fields = line.split()
        if ob == binary and len(fields) >= 2 and fields[1].isdigit():
            cost[fn] += int(fields[1])
    return cost


costs = [own_costs(p) for p in profiles]
# Start-up, idle, sweep: the second part is what the idle wakes ran.
idle = costs[1] if len(costs) >= 3 else collections.Counter()
cost = collections.Counter()
for part in costs:
    cost.update(part)  # keeps the functions that cost nothing of their own
defined = set()
for entry in subprocess.run(['nm', '--defined-only', binary], capture_output=True, text=True).stdout.splitlines():
    fields = entry.split()
    if len(fields) == 3 and fields[1] in 'tTwW':
        defined.add(fields[2])
ran = [name for name in cost if name in defined]
# What the loader runs before the profile starts: the entry point and the
# resolvers that pick a function's variant for this processor.
ran += sorted(name for name in defined if name not in cost and (name == '_start' or name.endswith('.resolver')))
with open(out, 'w') as f:
    for name in sorted(ran, key=lambda n: (idle.get(n, 0) == 0, -idle.get(n, 0), -cost.get(n, 0), n)):
        f.write(name + '\n')
print(f'{out}: {len(ran)} functions, {sum(1 for n in ran if idle.get(n, 0))} of them run idle')
PY
