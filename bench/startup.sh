#!/usr/bin/env bash
# Start-up benchmark, in one run inside a sealed session (private buses, a
# private Xvfb): the time from exec until the bus name "com.sarnova.zirarududoz"
# is owned, the resident memory of the idle program and its CPU time while idle
# (10 s with the window hidden and 10 s with it shown, accessibility on: the
# listener runs on the session's accessibility bus), with the window built and the plugins of the tree's root loaded (their count
# is printed). The session manager and network manager peers answer at once;
# the scheduling server is the loopback scheduling peer, which answers every
# request. For comparison the start-up is measured once more with the
# scheduling server unreachable (a closed loopback port): the configuration
# sync then makes its six failed attempts with their pauses before start-up
# goes on.
# Usage: bench/startup.sh [BUILD_DIR] (default: build, the release tree of scripts/run).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ -z "${TZ_BENCH_INSIDE:-}" ]; then
    build=$(cd "${1:-$top/build}" && pwd)
    # Peers are built only in a tree with tests; take them from the test tree.
    peers="$build/tests/peer-bin"
    [ -x "$peers/sessionmanager-peer" ] || peers="$top/build-test/tests/peer-bin"
    export TZ_BENCH_INSIDE=1 TZ_BENCH_BUILD="$build" TZ_BENCH_PEERS="$peers"
    export TESSEL_ZIR_ROOT="$build/root"
    exec "$top/scripts/test-session" --x11 "${BASH_SOURCE[0]}"
fi

program="$TZ_BENCH_BUILD/app/TesselZIRarududoz"
owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        "string:$1" 2>/dev/null | grep -q true
}
wait_owned() {
    for _ in $(seq 2000); do owned "$1" && return 0; sleep 0.005; done
    echo "bench: $1 never appeared" >&2
    return 1
}
wait_gone() {
    for _ in $(seq 2000); do owned "$1" || return 0; sleep 0.005; done
    return 1
}

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
"$TZ_BENCH_PEERS/sessionmanager-peer" >/dev/null 2>&1 & pids+=($!)
"$TZ_BENCH_PEERS/tz_peer_networkmanager" --state 70 >/dev/null 2>&1 & pids+=($!)
"$TZ_BENCH_PEERS/scheduling-peer" >"$HOME/scheduling-peer.log" 2>&1 & pids+=($!)
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & pids+=($!)
wait_owned com.tessel.SessionManager
wait_owned org.a11y.Bus
for _ in $(seq 200); do grep -q '"event":"listening"' "$HOME/scheduling-peer.log" && break; sleep 0.05; done
scheduling_port=$(grep -m1 '"event":"listening"' "$HOME/scheduling-peer.log" | sed 's/.*"port":\([0-9]*\).*/\1/')
[ -n "$scheduling_port" ] || { echo "bench: the scheduling peer did not start" >&2; exit 1; }
sleep 0.2

# Accessibility on, as the desktop's setting would say.
mkdir -p "$HOME/bin"
printf '#!/bin/sh\n[ "$*" = "get org.gnome.desktop.interface toolkit-accessibility" ] || exit 1\necho true\n' \
    >"$HOME/bin/gsettings"
chmod +x "$HOME/bin/gsettings"
export PATH="$HOME/bin:$PATH"

ruvo="$XDG_CONFIG_HOME/sarnova/zirarududoz-ruvo.conf"
# start_program URL LOG: starts the program with that scheduling server; sets
# startup_ms (from exec until its bus name is owned) and app (its pid).
start_program() {
    printf '[ruvo]\nurl=%s\n' "$1" >"$ruvo"
    local start ready
    start=$(date +%s%N)
    "$program" >"$2" 2>&1 & app=$!
    pids+=("$app")
    wait_owned com.sarnova.zirarududoz
    ready=$(date +%s%N)
    startup_ms=$(( (ready - start) / 1000000 ))
}
stop_program() {
    kill -TERM "$app"
    local status=0
    wait "$app" || status=$?
    wait_gone com.sarnova.zirarududoz
    return "$status"
}

start_program "http://127.0.0.1:$scheduling_port" "$HOME/program.log"
echo "time from exec until the bus name is owned, scheduling server answering: $startup_ms ms (polled every 5 ms)"
echo "plugins loaded: $(grep -c 'Successful to load plugin' "$HOME/program.log" || true)"
sleep 2 # let start-up settle
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$app/stat"; }
idle() {
    local before after
    before=$(cpu)
    sleep 10
    after=$(cpu)
    echo "CPU time used in 10 s idle, window $1: $(( (after - before) * 1000 / ticks )) ms"
}
echo "accessibility listener: $(grep -o 'Starting \[atspi status [0-9]*\]' "$HOME/program.log" || echo 'not started')"
idle hidden
echo "resident memory of the idle program: $(awk '/VmRSS/ {print $2, $3}' "/proc/$app/status")"
# The dock icon's wake-up shows the window (the consent page on a first start).
dbus-send --session --type=method_call --dest=com.sarnova.zirarududoz /zirarududoz/tesselmain \
    com.sarnova.zirarududoz.mainWindow.dockWakeup
sleep 2 # let the showing settle
idle shown
stop_program && echo "program ended cleanly (exit 0)" || echo "program ended with $?"

start_program "http://127.0.0.1:1" "$HOME/program-unreachable.log"
echo "for comparison, scheduling server unreachable (six failed attempts and their pauses): $startup_ms ms"
stop_program || true
