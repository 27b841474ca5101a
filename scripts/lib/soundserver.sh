# Sourced by test-session and run: a private sound server.
#
# start_sound_server DIR: starts a sound server whose socket and files live in
# DIR: default sink "tz_out" (a null sink, 16 kHz mono s16le; read what was
# played from "tz_out.monitor") and default source "tz_in" (a pipe source of
# the same format recording what is written into DIR/tz_in.fifo). Exports
# PULSE_SERVER and TZ_AUDIO_SOURCE_FIFO, sets sound_server_pid; returns 1
# (its log on standard error) when it does not come up within 10 s.
start_sound_server() {
    local pulse=$1
    mkdir -p "$pulse"
    cat >"$pulse/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse/native
load-module module-null-sink sink_name=tz_out format=s16le rate=16000 channels=1
load-module module-pipe-source source_name=tz_in file=$pulse/tz_in.fifo format=s16le rate=16000 channels=1
set-default-sink tz_out
set-default-source tz_in
PA
    pulseaudio -n -F "$pulse/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes >"$pulse/log" 2>&1 &
    sound_server_pid=$!
    export PULSE_SERVER="unix:$pulse/native" TZ_AUDIO_SOURCE_FIFO="$pulse/tz_in.fifo"
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 && return 0
    echo "the sound server did not start:" >&2
    cat "$pulse/log" >&2
    return 1
}
