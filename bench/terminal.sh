#!/bin/sh
# Session terminals: 64 MiB of coloured text through a registry terminal beside a bare QTermWidget
# (target: at least 0.9 of its throughput), and the resident memory each live terminal adds with
# 10,000 lines of scrollback. Prints one JSON object per line.
# Usage: bench/terminal.sh <release build folder>
set -eu
build=${1:?usage: $0 <release build folder>}
binary="$build/bench/terminal/bench_terminal"
if [ ! -x "$binary" ]; then
    cmake --build "$build" --target bench_terminal >/dev/null
fi
QT_QPA_PLATFORM=offscreen exec "$binary"
