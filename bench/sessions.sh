#!/bin/sh
# Session tracking benchmarks: transcript tailer throughput beside wc -l on a generated 512 MiB
# transcript (made in the temporary folder and removed afterwards), append-to-delivery latency,
# and the memory of a session model with 10,000 tool calls.
# Usage: bench/sessions.sh <release build folder>
set -eu
build=${1:?usage: $0 <release build folder>}
binary="$build/bench/sessions/bench_sessions"
if [ ! -x "$binary" ]; then
    cmake --build "$build" --target bench_sessions >/dev/null
fi
exec "$binary" throughput latency memory
