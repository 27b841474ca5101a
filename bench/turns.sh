#!/usr/bin/env bash
# Turn benchmark, in one run inside a sealed session (private buses, a private
# Xvfb and sound server) on the local cloud of scripts/local-cloud: 20 typed
# turns (one-shot wake-ups with their text, over D-Bus) of the real program
# against the dialogue peer, each answered with the weather plugin's card and
# spoken. From the program's log (times in ms), the medians over the turns of
#   - the final semantic result's arrival to the window's reply handler, which
#     adds the reply in the same call,
#   - the first synthesis frame's arrival to its bytes queued for playback;
# then the resident memory after the 20 turns and the CPU time in 5 s once
# the last turn has ended, with the window still shown and then hidden.
# Usage: bench/turns.sh [BUILD_DIR] (default: build, the release tree of scripts/run).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
turns=${TZ_BENCH_TURNS:-20}

if [ -z "${TZ_BENCH_INSIDE:-}" ]; then
    build=$(cd "${1:-$top/build}" && pwd)
    # The session manager's peer is built only in a tree with tests.
    peers="$build/tests/peer-bin"
    [ -x "$peers/sessionmanager-peer" ] || peers="$top/build-test/tests/peer-bin"
    export TZ_BENCH_INSIDE=1 TZ_BENCH_BUILD="$build" TZ_BENCH_PEERS="$peers"
    export TESSEL_ZIR_ROOT="$build/root"
    # The local cloud's HOME inside the sealed session (not the run's kept one).
    exec "$top/scripts/test-session" --x11 --audio bash -c 'exec "$0" --home "$HOME/run-home" "$@"' \
        "$top/scripts/local-cloud" --build "$build" -- "${BASH_SOURCE[0]}"
fi

program="$TZ_BENCH_BUILD/app/TesselZIRarududoz"
log="$HOME/program.log"
owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        "string:$1" 2>/dev/null | grep -q true
}
# wait_for SECONDS CHECK...: CHECK every 10 ms until it holds.
wait_for() {
    local limit=$(($1 * 100))
    shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.01; done
    return 1
}
count() { grep -c -F -- "$1" "$log" || true; }
at_least() { [ "$(count "$1")" -ge "$2" ]; }

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
"$TZ_BENCH_PEERS/sessionmanager-peer" >/dev/null 2>&1 & pids+=($!)
wait_for 10 owned com.tessel.SessionManager
# Consent given before, as after a first start.
mkdir -p "$XDG_CONFIG_HOME/TesselZIRarududoz"
printf '[General]\nglobalFirstLoading=true\n' >"$XDG_CONFIG_HOME/TesselZIRarududoz/license.conf"

"$program" >"$log" 2>&1 & app=$!
pids+=("$app")
wait_for 60 owned com.sarnova.zirarududoz || { echo "bench: the program did not start" >&2; tail "$log" >&2; exit 1; }

played="finish all audio data, quit playing"
for turn in $(seq "$turns"); do
    dbus-send --session --type=method_call --dest=com.sarnova.zirarududoz /zirarududoz/tesselmain \
        com.sarnova.zirarududoz.mainWindow.voiceWakeupOneshot string:今天天气
    wait_for 60 at_least "$played" "$turn" || { echo "bench: turn $turn was not spoken" >&2; tail -20 "$log" >&2; exit 1; }
done

# The intervals of each turn: from an event's line to the next line of its end.
intervals() { # START END
    awk -v start="$1" -v end="$2" '
        function ms(line) { split(substr(line, 12, 12), t, /[:.]/); return ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }
        index($0, start) { from = ms($0); open = 1; next }
        open && index($0, end) { print ms($0) - from; open = 0 }' "$log"
}
median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "none"; exit }
        print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
reply=$(intervals "EVENT_RESULT nlp:" "[time measurement] nlp interactive finished")
speech=$(intervals "[time measurement] first synthesis frame" "[time measurement] first speech bytes queued for playback")
echo "turns: $turns (replies $(wc -l <<<"$reply"), spoken $(wc -l <<<"$speech"))"
echo "final semantic result to the reply shown, median: $(median <<<"$reply") ms (max $(sort -n <<<"$reply" | tail -1) ms)"
echo "first synthesis frame to its bytes queued for playback, median: $(median <<<"$speech") ms (max $(sort -n <<<"$speech" | tail -1) ms)"
echo "resident memory after $turns turns: $(awk '/VmRSS/ {print $2, $3}' "/proc/$app/status")"

sleep 3 # the last turn's clean-up (an ended dialogue agent goes 2 s later)
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$app/stat"; }
# The scheduler's own count, in ns, over every thread: finer than the ticks.
cpu_ns() { cat /proc/"$app"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d\n", s}'; }
# Per thread: name and ticks.
threads() { for t in /proc/"$app"/task/*; do echo "$(cat "$t/comm" 2>/dev/null) $(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)"; done; }
# idle LABEL: the CPU time of 5 s, in all and by thread (names of the same
# thread name added up).
idle() {
    local before before_ns threads_before after after_ns
    before=$(cpu)
    before_ns=$(cpu_ns)
    threads_before=$(threads)
    sleep 5
    after=$(cpu)
    after_ns=$(cpu_ns)
    echo "CPU time used in 5 s $1: $(( (after - before) * 1000 / ticks )) ms ($(( (after_ns - before_ns) / 1000 )) µs by the scheduler's count)"
    join <(sort <<<"$threads_before" | awk '{a[$1] += $2} END {for (k in a) print k, a[k]}' | sort) \
         <(threads | sort | awk '{a[$1] += $2} END {for (k in a) print k, a[k]}' | sort) |
        awk -v hz="$ticks" '$3 > $2 { printf "  thread %s: %d ms\n", $1, ($3 - $2) * 1000 / hz }'
}
idle "once the turn has ended"
# And hidden: a dock click on the shown window hides it.
dbus-send --session --type=method_call --dest=com.sarnova.zirarududoz /zirarududoz/tesselmain \
    com.sarnova.zirarududoz.mainWindow.dockWakeup
wait_for 10 at_least "[time measurement] mainwindow hided" 1
sleep 3
idle "with the window hidden"
[ -n "${TZ_BENCH_KEEP_LOG:-}" ] && cp "$log" "$TZ_BENCH_KEEP_LOG"
kill -TERM "$app"
wait "$app" && echo "program ended cleanly (exit 0)" || echo "program ended with $?"
