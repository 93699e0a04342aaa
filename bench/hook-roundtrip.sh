#!/usr/bin/env bash
# Hook round trip: wrk with 64 keep-alive connections posting a 2 KiB PreToolUse payload
# (bench/servers/pretooluse-2k.json) to the hook server, beside nginx answering "{}" on another
# loopback port in the same run; then the hook server again with 256 idle keep-alive
# connections and 32 connections trickling one byte a second.
#
#   bench/hook-roundtrip.sh <release build folder>
#
# Both servers get one event-loop thread (nginx: one worker process). The hook server is
# measured twice: with events dropped on its thread (the server alone, which the targets
# judge) and with each event handed to the main thread's event loop as the application does
# (shown beside it). Each measurement is ROUNDS runs of SECONDS_PER_RUN seconds, alternating
# the servers, after a warm-up; the median run counts. Targets: hook p99 <= 1.5 x nginx p99,
# hook requests/s >= 0.5 x nginx; disturbed p99 <= 2 x undisturbed p99.
set -euo pipefail
build=${1:?usage: $0 <release build folder>}
here=$(cd "$(dirname "$0")" && pwd)
seconds=${SECONDS_PER_RUN:-8}
rounds=${ROUNDS:-3}
connections=64
payload="$here/servers/pretooluse-2k.json"

binary="$build/bench/servers/bench_hook_server"
if [ ! -x "$binary" ]; then
    cmake --build "$build" --target bench_hook_server >/dev/null
fi
for tool in wrk nginx node; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool is missing (scripts/install-deps)"; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# -- the hook server, alone and with the hop to the main thread
"$binary" 0 >"$work/hook.out" 2>&1 &
pids+=($!)
"$binary" 0 --hop >"$work/hop.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -q LISTENING "$work/hook.out" && grep -q LISTENING "$work/hop.out" && break
    sleep 0.1
done
hook_port=$(awk '/LISTENING/ {print $2}' "$work/hook.out")
hop_port=$(awk '/LISTENING/ {print $2}' "$work/hop.out")
[ -n "$hook_port" ] && [ -n "$hop_port" ] || { echo "bench_hook_server did not start: $(cat "$work/hook.out" "$work/hop.out")"; exit 1; }

# -- nginx with a private configuration, one worker, answering {} to any POST
nginx_port=$(free_port)
mkdir -p "$work/nginx/logs"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    keepalive_timeout 120s;
    keepalive_requests 100000000;
    client_max_body_size 10m;
    client_body_buffer_size 16k;
    server {
        listen 127.0.0.1:$nginx_port;
        location / {
            default_type application/json;
            return 200 '{}';
        }
    }
}
EOF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/stderr" &
pids+=($!)
for _ in $(seq 100); do
    node -e "require('net').connect($nginx_port,'127.0.0.1').on('connect',()=>process.exit(0)).on('error',()=>process.exit(1))" && break
    sleep 0.1
done

cat >"$work/post.lua" <<EOF
local file = io.open("$payload", "rb")
wrk.method = "POST"
wrk.body = file:read("*a")
file:close()
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-Agent-Id"] = "5A1C0E7E-0000-4000-8000-00000000B3AC"
function response(status, headers, body)
    if status ~= 200 then
        io.stderr:write("unexpected status " .. status .. "\n")
    end
end
EOF

# Prints "p50_us p99_us requests_per_second errors" for one wrk run.
measure() {
    local port=$1 duration=$2
    wrk -t2 -c"$connections" -d"${duration}s" --latency -s "$work/post.lua" "http://127.0.0.1:$port/hook" 2>&1 |
        awk '
            function us(v) {
                if (v ~ /us$/) return v + 0
                if (v ~ /ms$/) return v * 1000
                if (v ~ /s$/) return v * 1000000
                return v
            }
            $1 == "50%" { p50 = us($2) }
            $1 == "99%" { p99 = us($2) }
            $1 == "Requests/sec:" { rps = $2 }
            /Non-2xx|Socket errors/ { errors = errors $0 ";" }
            END { printf "%.1f %.1f %.0f %s\n", p50, p99, rps, (errors == "" ? "-" : errors) }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs ROUNDS alternating rounds over the given "label port" pairs; prints one line per label
# with the medians.
run_rounds() {
    local -a labels=() ports=()
    while [ $# -gt 0 ]; do labels+=("$1"); ports+=("$2"); shift 2; done
    for i in "${!labels[@]}"; do measure "${ports[$i]}" 2 >/dev/null; done # warm-up
    for _ in $(seq "$rounds"); do
        for i in "${!labels[@]}"; do
            echo "${labels[$i]} $(measure "${ports[$i]}" "$seconds")" >>"$work/runs"
        done
    done
    for label in "${labels[@]}"; do
        local p50 p99 rps errors
        p50=$(awk -v l="$label" '$1 == l { print $2 }' "$work/runs" | median)
        p99=$(awk -v l="$label" '$1 == l { print $3 }' "$work/runs" | median)
        rps=$(awk -v l="$label" '$1 == l { print $4 }' "$work/runs" | median)
        errors=$(awk -v l="$label" '$1 == l && $5 != "-" { print }' "$work/runs" | wc -l)
        echo "$label $p50 $p99 $rps $errors"
    done
}

echo "payload $(wc -c <"$payload") bytes, $connections keep-alive connections, $rounds x ${seconds}s runs (median)"
: >"$work/runs"
results=$(run_rounds hook "$hook_port" nginx "$nginx_port" hop "$hop_port")
read -r _ hook_p50 hook_p99 hook_rps hook_err <<<"$(grep '^hook ' <<<"$results")"
read -r _ hop_p50 hop_p99 hop_rps hop_err <<<"$(grep '^hop ' <<<"$results")"
read -r _ nginx_p50 nginx_p99 nginx_rps nginx_err <<<"$(grep '^nginx ' <<<"$results")"

# -- disturbed: 256 idle keep-alive connections and 32 tricklers on the hook server
node "$here/servers/disturb.mjs" "$hook_port" 256 32 "$payload" >"$work/disturb.out" 2>"$work/disturb.err" &
disturb_pid=$!
pids+=("$disturb_pid")
for _ in $(seq 200); do grep -q READY "$work/disturb.out" && break; sleep 0.1; done
grep -q READY "$work/disturb.out" || { echo "the disturbing clients did not start: $(cat "$work/disturb.err")"; exit 1; }
: >"$work/runs"
results=$(run_rounds disturbed "$hook_port")
read -r _ dist_p50 dist_p99 dist_rps dist_err <<<"$results"
kill "$disturb_pid" 2>/dev/null || true
wait "$disturb_pid" 2>/dev/null || true
drops=$(grep -o '[0-9]*$' "$work/disturb.err" | tail -n 1)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { ok = (op == "le" ? v <= t : v >= t); print (ok ? "target met" : "TARGET MISSED") }'; }

p99_ratio=$(ratio "$hook_p99" "$nginx_p99")
rps_ratio=$(ratio "$hook_rps" "$nginx_rps")
dist_ratio=$(ratio "$dist_p99" "$hook_p99")
printf '%-34s %10s %10s %12s %s\n' "" "p50 (us)" "p99 (us)" "requests/s" "runs with errors"
printf '%-34s %10s %10s %12s %s\n' "nginx, static {}" "$nginx_p50" "$nginx_p99" "$nginx_rps" "$nginx_err"
printf '%-34s %10s %10s %12s %s\n' "hook server" "$hook_p50" "$hook_p99" "$hook_rps" "$hook_err"
printf '%-34s %10s %10s %12s %s\n' "hook server + main-thread hop" "$hop_p50" "$hop_p99" "$hop_rps" "$hop_err"
printf '%-34s %10s %10s %12s %s\n' "hook server, 256 idle + 32 trickle" "$dist_p50" "$dist_p99" "$dist_rps" "$dist_err"
echo "hook p99 / nginx p99:           $p99_ratio (<= 1.5: $(verdict "$p99_ratio" 1.5 le))"
echo "hook req/s / nginx req/s:       $rps_ratio (>= 0.5: $(verdict "$rps_ratio" 0.5 ge))"
echo "with the hop: p99 ratio $(ratio "$hop_p99" "$nginx_p99"), req/s ratio $(ratio "$hop_rps" "$nginx_rps") (shown, not judged)"
echo "disturbed p99 / undisturbed p99: $dist_ratio (<= 2: $(verdict "$dist_ratio" 2 le))"
echo "trickling connections dropped by the hook server meanwhile: ${drops:-?}"
