#!/usr/bin/env bash
# detection-live-cpu.sh LIVE_CPU_TOOL WAV [SECONDS]
# Starts a private PulseAudio server with a null sink (own socket and folders, stopped by pid at
# the end), plays WAV into it with paplay and measures the live engine's CPU share meanwhile.
set -euo pipefail
tool=$1; wav=$2; seconds=${3:-20}
dir=$(mktemp -d /tmp/kadenzo-livecpu-XXXXXX)
server_pid=""; player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir"/{runtime,state,config,home,client}
cat > "$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=kadenzo_null rate=48000 channels=2
set-default-sink kadenzo_null
PA
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u PULSE_SERVER HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" \
  PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
  pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no --realtime=no \
  --high-priority=no --log-target=stderr -F "$dir/server.pa" >"$dir/server.log" 2>&1 &
server_pid=$!
export PULSE_SERVER="unix:$dir/native" PULSE_COOKIE="$dir/client/cookie" PULSE_RUNTIME_PATH="$dir/client"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null
paplay --device=kadenzo_null "$wav" &
player_pid=$!
"$tool" "$seconds"
