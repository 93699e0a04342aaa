#!/bin/sh
# Whole-application benchmarks of the core: idle cost of live Claude Code sessions (the real
# pinned claude against the scripted Messages API fixture), then hook request to session model.
#   bench/core.sh [build-dir]   (default: build)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
log=$(mktemp)
node "$here/tests/fixtures/messages-api.mjs" >"$log" &
fixture=$!
trap 'kill $fixture 2>/dev/null; rm -f "$log"' EXIT
while ! grep -q LISTENING "$log"; do sleep 0.1; done
port=$(awk '/LISTENING/ {print $2}' "$log")
QT_QPA_PLATFORM=offscreen "$build/bench/core/bench_idle_sessions" "http://127.0.0.1:$port" 10 60
"$build/bench/core/bench_hook_to_model" 1000
