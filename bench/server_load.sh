#!/usr/bin/env bash
# Load benchmark of drivetown-server. bench/run calls it after the Google Benchmark programs;
# it also runs on its own. It builds nothing: it wants a release build (BUILD_DIR, default
# build/release: cmake --preset release && cmake --build --preset release) and wrk and nginx
# (tools/bench-packages.txt).
#
#  1. Players: PLAYERS players in ROOMS rooms, each reporting on his own schedule with the
#     server's configured period and ticks, for MEASURED_SECONDS, against a server on a free
#     loopback port with a fresh accounts file. Sign-in (argon2id on the server, ~0.1 s each)
#     happens before the measured part.
#  2. Ceiling: the server pinned to SERVER_CPU answers one player's report in a room of
#     ROOM_PLAYERS, driven by wrk on WRK_CPUS; nginx (one worker, same CPU) serves a file
#     holding the very same answer to the same wrk settings, once by the same POST and once by
#     GET. ROUNDS alternating rounds of CEILING_SECONDS each; medians count.
#     Ratio = server rate / the faster of the two nginx rates.
#
#     The ceiling runs once for each number of connections in WRK_CONNECTIONS.
#  3. Sign-in burst: BURST_PLAYERS players in BURST_ROOMS rooms report as in 1 for
#     BURST_SECONDS while BURST_LOGINS new logins sign in all at once (argon2id each); the
#     latency of the reports due until the last sign-in is answered counts.
#  4. Crowd: CROWD_PLAYERS players, CROWD_ROOM_SIZE to a room, report as in 1 for CROWD_SECONDS
#     against one server while CROWD_SIGNIN_RATE new logins a second sign in; the server's
#     resident memory is sampled through the measured part.
#
# PHASES (default "players ceiling burst crowd") picks the parts; only the ceiling needs wrk and
# nginx. It prints a summary. With --record (or README=<file>) it also adds rows to the results
# tables of README (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

README=${README:--}
for arg in "$@"; do
    case $arg in
        --record) README=bench/README.md ;;
        *) echo "unknown argument $arg (only --record)" >&2; exit 2 ;;
    esac
done

BUILD_DIR=${BUILD_DIR:-build/release}
PLAYERS=${PLAYERS:-1000}
ROOMS=${ROOMS:-20}
MEASURED_SECONDS=${MEASURED_SECONDS:-60}
ROOM_PLAYERS=${ROOM_PLAYERS:-50}
CEILING_SECONDS=${CEILING_SECONDS:-10}
# Single rounds of either side spread by half on a shared virtual machine; seven make the
# medians steadier than three did.
ROUNDS=${ROUNDS:-7}
WRK_CONNECTIONS=${WRK_CONNECTIONS:-200 500}
BURST_PLAYERS=${BURST_PLAYERS:-100}
BURST_ROOMS=${BURST_ROOMS:-5}
BURST_LOGINS=${BURST_LOGINS:-200}
BURST_SECONDS=${BURST_SECONDS:-20}
CROWD_PLAYERS=${CROWD_PLAYERS:-10000}
CROWD_ROOM_SIZE=${CROWD_ROOM_SIZE:-64}
CROWD_SECONDS=${CROWD_SECONDS:-60}
CROWD_SIGNIN_RATE=${CROWD_SIGNIN_RATE:-10}
# Signing the crowd in costs one argon2id each (about 0.1 s), and each check holds 64 MiB while
# it runs: the server's default of 2 threads keeps the memory goal (8 sign the crowd in three
# times as fast, but the new sign-ins of the run then pile up to six checks at once).
CROWD_PASSWORD_THREADS=${CROWD_PASSWORD_THREADS:-2}
CROWD_SIGNIN_CONNECTIONS=${CROWD_SIGNIN_CONNECTIONS:-16}
CROWD_CLIENTS=${CROWD_CLIENTS:-6}
# CPUs for the crowd's server and load processes (a taskset list), none by default.
CROWD_CPUS=${CROWD_CPUS:-}
# A file to keep the crowd's VmRSS samples in (kB, one every half second), none by default.
CROWD_RSS_OUT=${CROWD_RSS_OUT:-}
PHASES=${PHASES:-players ceiling burst crowd}
GAME_FOLDER=drivetown
# Every simulated player connects from 127.0.0.1, so the per-address cap goes up to the total.
PER_ADDRESS=(--max-connections-per-address 1000000)
P99_GOAL_MS=20
RATIO_GOAL=0.9
RSS_GOAL_MB=200

server_bin=$BUILD_DIR/server/drivetown-server
load_bin=$BUILD_DIR/bench/server_load
lua_script=$PWD/bench/server_load.lua
for file in "$server_bin" "$load_bin"; do
    if [[ ! -x $file ]]; then
        echo "missing $file: build the release build first (BUILD_DIR=$BUILD_DIR)" >&2
        exit 1
    fi
done
phase() { [[ " $PHASES " == *" $1 "* ]]; }
nginx_bin=$(command -v nginx || true)
[[ -z $nginx_bin && -x /usr/sbin/nginx ]] && nginx_bin=/usr/sbin/nginx
if phase ceiling && { ! command -v wrk >/dev/null || [[ -z $nginx_bin ]]; }; then
    echo "wrk and nginx are needed: apt-get install wrk nginx (./dev bench installs them)" >&2
    exit 1
fi

# One connection per player on each side, plus some.
want_files=$((PLAYERS + 256))
if phase crowd && ((CROWD_PLAYERS + 1024 > want_files)); then want_files=$((CROWD_PLAYERS + 1024)); fi
for c in $WRK_CONNECTIONS; do
    if ((c + 256 > want_files)); then want_files=$((c + 256)); fi
done
if [[ $(ulimit -n) != unlimited && $(ulimit -n) -lt $want_files ]]; then
    ulimit -n "$want_files" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
fi
if [[ $(ulimit -n) != unlimited && $(ulimit -n) -lt $want_files ]]; then
    echo "need $want_files open files, the limit is $(ulimit -n)" >&2
    exit 1
fi

# One CPU for the server (and later nginx), others for wrk.
cpus=$(nproc)
if ((cpus >= 6)); then
    SERVER_CPU=${SERVER_CPU:-1}
    WRK_CPUS=${WRK_CPUS:-2-5}
elif ((cpus >= 3)); then
    SERVER_CPU=${SERVER_CPU:-1}
    WRK_CPUS=${WRK_CPUS:-2-$((cpus - 1))}
elif ((cpus == 2)); then
    SERVER_CPU=${SERVER_CPU:-1}
    WRK_CPUS=${WRK_CPUS:-0}
else
    SERVER_CPU=${SERVER_CPU:-0}
    WRK_CPUS=${WRK_CPUS:-0}
    echo "warning: one CPU only, wrk and the server share it" >&2
fi
wrk_threads=$(taskset -c "$WRK_CPUS" nproc 2>/dev/null || echo 1)

tmp=$(mktemp -d)
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

# start_server <log> <command...>: sets server_pid and server_port from the start-up line.
start_server() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    server_pid=$!
    started+=("$server_pid")
    local _
    for _ in $(seq 100); do
        if grep -q 'Listening on' "$log"; then
            server_port=$(sed -n 's|.*Listening on http://[^:]*:\([0-9]*\)/.*|\1|p' "$log" | head -1)
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "drivetown-server did not start:" >&2
    cat "$log" >&2
    exit 1
}

stop() {
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    local left=() pid
    for pid in "${started[@]}"; do [[ $pid == "$1" ]] || left+=("$pid"); done
    started=("${left[@]}")
}

# CPU time of a process in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
clock_ticks=$(getconf CLK_TCK)

# wrk_run <connections> <pid serving> <url> [body file]: prints "rate busy errors
# bytes_per_request", busy being the percentage of one CPU the serving process used.
wrk_run() {
    local connections=$1 pid=$2 url=$3 body=${4:-} before after start end line
    before=$(cpu_ticks "$pid")
    start=$(date +%s%N)
    line=$(WRK_BODY_FILE=$body taskset -c "$WRK_CPUS" wrk -t"$wrk_threads" -c"$connections" \
        -d"${CEILING_SECONDS}s" -s "$lua_script" "$url" | grep '^WRK ')
    end=$(date +%s%N)
    after=$(cpu_ticks "$pid")
    echo "$line" | awk -v used=$((after - before)) -v hz="$clock_ticks" -v ns=$((end - start)) '{
        for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        printf "%.0f %.0f %d %.0f\n", v["requests"] / (v["duration_us"] / 1e6),
            100 * used / hz / (ns / 1e9), v["errors"], v["requests"] ? v["bytes"] / v["requests"] : 0
    }'
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

cpu_model=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1)
load_before=$(cut -d' ' -f1 /proc/loadavg)
echo "== server load: $cpus CPUs ($cpu_model), load average $load_before, build $BUILD_DIR"

requests=0 failed=0 p50=- p90=- p99=- max=- signin=-
server_rate=- post_rate=- get_rate=- ratio=- ceiling_errors=0 least_busy=100
burst_line=
unmet=()

# 1. Players.
if phase players; then
echo "-- $PLAYERS players in $ROOMS rooms, ${MEASURED_SECONDS} s measured (sign-in first, not measured)"
start_server "$tmp/players-server.log" "$server_bin" --port 0 --db "$tmp/players.db" --game-folder "$GAME_FOLDER" \
    "${PER_ADDRESS[@]}"
"$load_bin" players --port "$server_port" --game-folder "$GAME_FOLDER" --players "$PLAYERS" --rooms "$ROOMS" \
    --seconds "$MEASURED_SECONDS" | tee "$tmp/players.txt"
stop "$server_pid"
players_result=$(grep '^RESULT ' "$tmp/players.txt")
refusals=$(grep -c 'refused' "$tmp/players-server.log" || true)
requests=$(field requests "$players_result")
failed=$(field failed "$players_result")
p50=$(field p50_ms "$players_result")
p90=$(field p90_ms "$players_result")
p99=$(field p99_ms "$players_result")
max=$(field max_ms "$players_result")
signin=$(field signin_s "$players_result")
echo "server log: $refusals refusals"
[[ $failed == 0 && ${requests:-0} -gt 0 ]] || unmet+=("$failed failed requests")
awk -v p="$p99" -v g="$P99_GOAL_MS" 'BEGIN {exit !(p < g)}' || unmet+=("p99 ${p99} ms")
fi

# 2. Ceiling on one CPU.
if phase ceiling; then
echo "-- ceiling: server and nginx on CPU $SERVER_CPU, wrk -t$wrk_threads -c<$WRK_CONNECTIONS> on CPUs $WRK_CPUS"
start_server "$tmp/ceiling-server.log" taskset -c "$SERVER_CPU" "$server_bin" --port 0 --db "$tmp/ceiling.db" \
    --game-folder "$GAME_FOLDER" --player-timeout 86400 "${PER_ADDRESS[@]}"
ceiling_pid=$server_pid
ceiling_port=$server_port
answer_path=/$GAME_FOLDER/roomcontroller.php
mkdir -p "$tmp/nginx/www/$GAME_FOLDER" "$tmp/nginx/temp"
prepared=$("$load_bin" prepare --port "$ceiling_port" --game-folder "$GAME_FOLDER" --players "$ROOM_PLAYERS" \
    --room 1 --body-out "$tmp/report.form" --answer-out "$tmp/nginx/www$answer_path")
answer_bytes=$(field answer_bytes "$prepared")
echo "room of $ROOM_PLAYERS players: the report is $(field request_bytes "$prepared") bytes," \
    "its answer $answer_bytes bytes"

nginx_port=$("$load_bin" free-port)
nginx_dir=$tmp/nginx
{
    echo "worker_processes 1;"
    echo "daemon off;"
    echo "pid $nginx_dir/nginx.pid;"
    echo "error_log $nginx_dir/error.log warn;"
    # As root the worker would otherwise run as nobody, who cannot read the temp folder.
    [[ $(id -u) -eq 0 ]] && echo "user $(id -un) $(id -gn);"
    echo "events { worker_connections 4096; }"
    echo "http {"
    echo "    access_log off;"
    for kind in client_body proxy fastcgi uwsgi scgi; do echo "    ${kind}_temp_path $nginx_dir/temp/$kind;"; done
    echo "    default_type text/plain;"
    echo "    sendfile on;"
    echo "    tcp_nopush on;"
    echo "    keepalive_requests 1000000;"
    echo "    open_file_cache max=16;"
    echo "    server {"
    echo "        listen 127.0.0.1:$nginx_port;"
    echo "        root $nginx_dir/www;"
    # Static files refuse POST with 405; this serves the file to the POST instead.
    echo "        location / { error_page 405 =200 \$uri; }"
    echo "    }"
    echo "}"
} >"$nginx_dir/nginx.conf"
taskset -c "$SERVER_CPU" "$nginx_bin" -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/error.log" \
    >"$nginx_dir/stdout.log" 2>&1 &
nginx_master=$!
started+=("$nginx_master")
nginx_worker=
for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null; then
        nginx_worker=$( (cat "/proc/$nginx_master/task/$nginx_master/children" 2>/dev/null || pgrep -P "$nginx_master" ||
            true) | awk '{print $1}' | head -1)
        [[ -n $nginx_worker ]] && break
    fi
    kill -0 "$nginx_master" 2>/dev/null || break
    sleep 0.1
done
if [[ -z $nginx_worker ]]; then
    echo "nginx did not start:" >&2
    cat "$nginx_dir/error.log" "$nginx_dir/stdout.log" >&2 2>/dev/null || true
    exit 1
fi
"$load_bin" post --port "$nginx_port" --path "$answer_path" --body-file "$tmp/report.form" \
    --answer-out "$tmp/nginx-answer"
if ! cmp -s "$tmp/nginx-answer" "$nginx_dir/www$answer_path"; then
    echo "nginx does not serve the server's answer" >&2
    exit 1
fi

server_url=http://127.0.0.1:$ceiling_port$answer_path
nginx_url=http://127.0.0.1:$nginx_port$answer_path
ceiling_results=()  # "connections server post get ratio" for each number of connections
for connections in $WRK_CONNECTIONS; do
    : >"$tmp/server.runs"
    : >"$tmp/nginx-post.runs"
    : >"$tmp/nginx-get.runs"
    for round in $(seq "$ROUNDS"); do
        read -r rate busy errors size < <(wrk_run "$connections" "$ceiling_pid" "$server_url" "$tmp/report.form")
        echo "$connections connections, round $round: server      $rate requests/s, CPU busy $busy%, errors $errors, $size bytes each"
        echo "$rate $busy $errors" >>"$tmp/server.runs"
        read -r rate busy errors size < <(wrk_run "$connections" "$nginx_worker" "$nginx_url" "$tmp/report.form")
        echo "$connections connections, round $round: nginx POST  $rate requests/s, CPU busy $busy%, errors $errors, $size bytes each"
        echo "$rate $busy $errors" >>"$tmp/nginx-post.runs"
        read -r rate busy errors size < <(wrk_run "$connections" "$nginx_worker" "$nginx_url")
        echo "$connections connections, round $round: nginx GET   $rate requests/s, CPU busy $busy%, errors $errors, $size bytes each"
        echo "$rate $busy $errors" >>"$tmp/nginx-get.runs"
    done
    server_rate=$(cut -d' ' -f1 "$tmp/server.runs" | median)
    post_rate=$(cut -d' ' -f1 "$tmp/nginx-post.runs" | median)
    get_rate=$(cut -d' ' -f1 "$tmp/nginx-get.runs" | median)
    errors_here=$(awk '{s += $3} END {print s}' "$tmp/server.runs")
    ceiling_errors=$((ceiling_errors + errors_here))
    busy_here=$(cat "$tmp"/*.runs | awk 'NR == 1 || $2 < m {m = $2} END {print m}')
    least_busy=$(awk -v a="$least_busy" -v b="$busy_here" 'BEGIN {print (b < a) ? b : a}')
    nginx_rate=$(awk -v a="$post_rate" -v b="$get_rate" 'BEGIN {print (a > b) ? a : b}')
    ratio=$(awk -v s="$server_rate" -v n="$nginx_rate" 'BEGIN {printf "%.2f", n ? s / n : 0}')
    ceiling_results+=("$connections $server_rate $post_rate $get_rate $ratio")
    awk -v r="$ratio" -v g="$RATIO_GOAL" 'BEGIN {exit !(r >= g)}' || unmet+=("ratio $ratio at $connections connections")
done
stop "$ceiling_pid"
((ceiling_errors == 0)) || unmet+=("$ceiling_errors wrk errors against the server")
fi

# 3. Sign-in burst.
if phase burst; then
echo "-- burst: $BURST_LOGINS new logins sign in at once while $BURST_PLAYERS players report, ${BURST_SECONDS} s"
start_server "$tmp/burst-server.log" "$server_bin" --port 0 --db "$tmp/burst.db" --game-folder "$GAME_FOLDER" \
    "${PER_ADDRESS[@]}"
"$load_bin" players --port "$server_port" --game-folder "$GAME_FOLDER" --players "$BURST_PLAYERS" \
    --rooms "$BURST_ROOMS" --seconds "$BURST_SECONDS" --burst-logins "$BURST_LOGINS" | tee "$tmp/burst.txt"
stop "$server_pid"
burst_line=$(grep '^BURST ' "$tmp/burst.txt")
burst_result=$(grep '^RESULT ' "$tmp/burst.txt")
burst_failed=$(( $(field failed "$burst_line") + $(field failed "$burst_result") ))
burst_p50=$(field p50_ms "$burst_line")
burst_p99=$(field p99_ms "$burst_line")
burst_max=$(field max_ms "$burst_line")
burst_reports=$(field reports "$burst_line")
burst_seconds=$(field seconds "$burst_line")
((burst_failed == 0)) || unmet+=("$burst_failed failed in the burst")
awk -v p="$burst_p99" -v g="$P99_GOAL_MS" 'BEGIN {exit !(p < g)}' || unmet+=("burst p99 ${burst_p99} ms")
fi

# 4. Crowd: one connection per player, thousands of them, and new sign-ins all along.
crowd_failed=- crowd_requests=- crowd_p50=- crowd_p99=- crowd_max=- crowd_rss_peak=- crowd_rss_median=- crowd_hwm=-
crowd_life_hwm=- crowd_lag_p99=- crowd_lag_max=- crowd_load=$load_before
crowd_signin_line=
if phase crowd; then
echo "-- crowd: $CROWD_PLAYERS players, $CROWD_ROOM_SIZE to a room, ${CROWD_SECONDS} s measured," \
    "$CROWD_SIGNIN_RATE new sign-ins a second${CROWD_CPUS:+, on CPUs $CROWD_CPUS}"
crowd_pin=()
[[ -n $CROWD_CPUS ]] && crowd_pin=(taskset -c "$CROWD_CPUS")
start_server "$tmp/crowd-server.log" "${crowd_pin[@]}" "$server_bin" --port 0 --db "$tmp/crowd.db" \
    --game-folder "$GAME_FOLDER" --max-connections $((CROWD_PLAYERS + 512)) \
    --password-threads "$CROWD_PASSWORD_THREADS" "${PER_ADDRESS[@]}"
crowd_pid=$server_pid
# Several load processes, one thread each: a single one falls behind on a busy machine, and a
# late report is counted against the server. The first one also makes the new sign-ins. Each
# signs its players in, then waits for the start file, so that every measured part begins
# together, after the last argon2id of the crowd's sign-in.
per_client=$(( (CROWD_PLAYERS + CROWD_CLIENTS - 1) / CROWD_CLIENTS ))
rooms_per_client=$(( (per_client + CROWD_ROOM_SIZE - 1) / CROWD_ROOM_SIZE ))
crowd_rooms=0
crowd_loads=()
for client in $(seq 0 $((CROWD_CLIENTS - 1))); do
    first=$((client * per_client))
    count=$(( CROWD_PLAYERS - first < per_client ? CROWD_PLAYERS - first : per_client ))
    ((count > 0)) || break
    rate=0
    ((client == 0)) && rate=$CROWD_SIGNIN_RATE
    crowd_rooms=$((crowd_rooms + (count + CROWD_ROOM_SIZE - 1) / CROWD_ROOM_SIZE))
    "${crowd_pin[@]}" "$load_bin" players --port "$server_port" --game-folder "$GAME_FOLDER" --players "$count" \
        --first-player $((first + 1)) --first-room $((client * rooms_per_client + 1)) \
        --room-size "$CROWD_ROOM_SIZE" --seconds "$CROWD_SECONDS" --signin-rate "$rate" \
        --signin-connections $(( (CROWD_SIGNIN_CONNECTIONS + CROWD_CLIENTS - 1) / CROWD_CLIENTS )) \
        --seed $((client + 1)) --latencies-out "$tmp/crowd-$client.latencies" --start-file "$tmp/crowd.start" \
        >"$tmp/crowd-$client.txt" 2>"$tmp/crowd-$client.err" &
    crowd_loads+=("$!")
    started+=("$!")
done
running() {
    local pid
    for pid in "${crowd_loads[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done
    return 1
}
all_say() { (($(cat "$tmp"/crowd-*.err | grep -c "^$1") == ${#crowd_loads[@]})); }
while running && ! all_say 'ready:'; do sleep 0.5; done
: >"$tmp/crowd.start"
# The server's resident memory through the measured part (after the one settling period of
# every load process), every half second. Its peak (VmHWM) is reset when the measured part
# starts, so the one read at the end is the exact peak of the run; the sign-in of the crowd
# before it is not in there, but in the whole-life peak, read just before the reset.
: >"$tmp/crowd.rss"
settle_samples=4
while running; do
    if all_say 'reporting:' && ((settle_samples-- <= 0)); then
        if [[ $crowd_life_hwm == - ]]; then
            crowd_life_hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$crowd_pid/status")
            echo 5 >"/proc/$crowd_pid/clear_refs"
            crowd_load=$(cut -d' ' -f1 /proc/loadavg)
        fi
        awk '/^VmRSS:/ {print $2}' "/proc/$crowd_pid/status" >>"$tmp/crowd.rss" 2>/dev/null || true
    fi
    sleep 0.5
done
for pid in "${crowd_loads[@]}"; do
    wait "$pid" || true
    stop "$pid"
done
cat "$tmp"/crowd-*.err | grep -v '^signed in [0-9]*/' >&2 || true
cat "$tmp"/crowd-*.txt
crowd_hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$crowd_pid/status")
# A server that does not stop within 30 s of SIGTERM is killed, and that is a failure: the
# script must not wait for it for ever.
kill -TERM "$crowd_pid" 2>/dev/null || true
for _ in $(seq 300); do kill -0 "$crowd_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$crowd_pid" 2>/dev/null; then
    echo "drivetown-server did not stop within 30 s of SIGTERM; killed" >&2
    unmet+=("the crowd's server did not stop")
    kill -KILL "$crowd_pid" 2>/dev/null || true
fi
if [[ $crowd_life_hwm == - ]]; then
    crowd_life_hwm=$crowd_hwm crowd_hwm=-
elif ((crowd_hwm > crowd_life_hwm)); then
    crowd_life_hwm=$crowd_hwm
fi
crowd_hwm=$(awk -v k="$crowd_hwm" 'BEGIN {print k == "-" ? "-" : sprintf("%.0f", k / 1024)}')
crowd_life_hwm=$(awk -v k="$crowd_life_hwm" 'BEGIN {printf "%.0f", k / 1024}')
stop "$crowd_pid"
crowd_signin_line=$(grep -h '^SIGNIN ' "$tmp"/crowd-*.txt || true)
if (($(cat "$tmp"/crowd-*.txt | grep -c '^RESULT ') != ${#crowd_loads[@]})); then
    unmet+=("the crowd did not run")
    crowd_failed=all
else
    crowd_requests=$(grep -h '^RESULT ' "$tmp"/crowd-*.txt | sed 's/.* requests=\([0-9]*\).*/\1/' | awk '{s += $1} END {print s}')
    crowd_failed=$(grep -h '^RESULT ' "$tmp"/crowd-*.txt | sed 's/.* failed=\([0-9]*\).*/\1/' | awk '{s += $1} END {print s}')
    signin_failed=$(field failed "$crowd_signin_line")
    crowd_failed=$((crowd_failed + ${signin_failed:-0}))
    sort -n "$tmp"/crowd-*.latencies >"$tmp/crowd.latencies"
    read -r crowd_p50 crowd_p99 crowd_max < <(awk '{v[NR] = $1} END {
        r50 = int(NR * 0.50); if (r50 < NR * 0.50) r50++; r99 = int(NR * 0.99); if (r99 < NR * 0.99) r99++
        printf "%.3f %.3f %.3f\n", v[r50] / 1000, v[r99] / 1000, v[NR] / 1000 }' "$tmp/crowd.latencies")
    crowd_signin_s=$(grep -h '^RESULT ' "$tmp"/crowd-*.txt | sed 's/.* signin_s=\([0-9.]*\).*/\1/' | sort -n | tail -1)
    crowd_lag_p99=$(grep -h '^RESULT ' "$tmp"/crowd-*.txt | sed 's/.* lag_p99_ms=\([0-9.]*\).*/\1/' | sort -n | tail -1)
    crowd_lag_max=$(grep -h '^RESULT ' "$tmp"/crowd-*.txt | sed 's/.* lag_max_ms=\([0-9.]*\).*/\1/' | sort -n | tail -1)
    [[ -n ${CROWD_RSS_OUT:-} ]] && cp "$tmp/crowd.rss" "$CROWD_RSS_OUT"
    crowd_rss_peak=$(sort -n "$tmp/crowd.rss" | tail -1 | awk '{printf "%.0f", $1 / 1024}')
    crowd_rss_median=$(median <"$tmp/crowd.rss" | awk '{printf "%.0f", $1 / 1024}')
    ((crowd_failed == 0)) || unmet+=("$crowd_failed failed in the crowd")
    awk -v p="$crowd_p99" -v g="$P99_GOAL_MS" 'BEGIN {exit !(p < g)}' || unmet+=("crowd p99 ${crowd_p99} ms")
    # The goal is about the run: its exact peak when the reset worked, else the sampled one.
    crowd_rss_judged=$crowd_rss_peak
    [[ $crowd_hwm != - ]] && crowd_rss_judged=$crowd_hwm
    awk -v r="$crowd_rss_judged" -v g="$RSS_GOAL_MB" 'BEGIN {exit !(r < g)}' ||
        unmet+=("crowd RSS ${crowd_rss_judged} MB")
fi
fi

if ((${#unmet[@]} == 0)); then
    verdict="met"
else
    verdict="not met: $(printf '%s, ' "${unmet[@]}")"
    verdict=${verdict%, }
fi
saturated=yes
awk -v b="$least_busy" 'BEGIN {exit !(b < 90)}' && saturated="no (a server was only $least_busy% busy)"

echo
echo "== summary"
if phase players; then
    echo "players: $requests reports, $failed failed; latency p50 $p50 ms, p90 $p90 ms, p99 $p99 ms, max $max ms" \
        "(goal: no failure, p99 under $P99_GOAL_MS ms); sign-in took $signin s"
fi
if phase ceiling; then
    for result in "${ceiling_results[@]}"; do
        read -r connections server_rate post_rate get_rate ratio <<<"$result"
        echo "ceiling on one CPU, $connections connections, medians of $ROUNDS rounds: server $server_rate" \
            "requests/s, nginx $post_rate (POST) / $get_rate (GET); ratio server / faster nginx $ratio" \
            "(goal: at least $RATIO_GOAL)"
    done
    echo "ceiling saturated: $saturated"
fi
if phase burst; then
    echo "burst: $BURST_LOGINS new sign-ins answered within $burst_seconds s; the $burst_reports reports due" \
        "meanwhile: p50 $burst_p50 ms, p99 $burst_p99 ms, max $burst_max ms (goal: no failure, p99 under" \
        "$P99_GOAL_MS ms)"
fi
if phase crowd; then
    echo "crowd: $CROWD_PLAYERS players in $crowd_rooms rooms, $crowd_requests reports, $crowd_failed failed" \
        "(sign-ins included); latency p50 $crowd_p50 ms, p99 $crowd_p99 ms, max $crowd_max ms (the load's own" \
        "send lag p99 $crowd_lag_p99 ms, worst $crowd_lag_max ms); server RSS sampled peak $crowd_rss_peak MB," \
        "median $crowd_rss_median MB while reporting, VmHWM $crowd_hwm MB in the measured part and" \
        "$crowd_life_hwm MB in the whole life (sign-in of the crowd included) (goal: no failure, p99 under" \
        "$P99_GOAL_MS ms, RSS under $RSS_GOAL_MB MB); signing the crowd in took ${crowd_signin_s:--} s"
    [[ -n $crowd_signin_line ]] && echo "crowd sign-ins: $crowd_signin_line"
fi
echo "goals: $verdict"

# add_row <marker> <header line> <row>: the new row goes right under the table's header and
# separator lines; the table is made at the end of README when it is missing.
add_row() {
    local marker=$1 header=$2 row=$3 columns
    if [[ ! -f $README ]] || ! grep -qF "$marker" "$README"; then
        columns=$(awk -F'|' '{print NF - 2}' <<<"$header")
        {
            echo
            echo "$marker"
            echo
            echo "$header"
            printf '|'; for _ in $(seq "$columns"); do printf -- '---|'; done; echo
        } >>"$README"
    fi
    awk -v marker="$marker" -v row="$row" '
        { print }
        $0 == marker { seen = 1; next }
        seen && /^\|---/ { print row; seen = 0 }
    ' "$README" >"$tmp/readme" && cat "$tmp/readme" >"$README"
}

if [[ $README != - ]] && phase burst; then
    add_row '<!-- server_load.sh puts each sign-in burst run at the top of this table -->' \
        "| date | machine | players reporting | new sign-ins at once | answered within, s | reports meanwhile | latency p50 / p99 / max, ms | goals |" \
        "| $(date +%F) | $cpus CPUs, ${cpu_model:-unknown CPU}, load $load_before | $BURST_PLAYERS in $BURST_ROOMS rooms | $BURST_LOGINS | $burst_seconds | $burst_reports | $burst_p50 / $burst_p99 / $burst_max | $verdict |"
    echo "burst results added to $README"
fi
if [[ $README != - ]] && phase players && phase ceiling; then
    row="| $(date +%F) | $cpus CPUs, ${cpu_model:-unknown CPU}, load $load_before | $PLAYERS in $ROOMS rooms,"
    row+=" ${MEASURED_SECONDS} s: $requests reports | $failed | $p50 / $p90 / $p99 / $max |"
    rates= nginx_rates= ratios=
    for result in "${ceiling_results[@]}"; do
        read -r connections server_rate post_rate get_rate ratio <<<"$result"
        rates+="${rates:+; }$server_rate ($connections)"
        nginx_rates+="${nginx_rates:+; }$post_rate / $get_rate ($connections)"
        ratios+="${ratios:+; }$ratio ($connections)"
    done
    row+=" $rates | $nginx_rates | $ratios | $verdict |"
    add_row '<!-- server_load.sh puts each run at the top of this table -->' \
        "| date | machine | players | failed | latency p50 / p90 / p99 / max, ms | server requests/s, 1 CPU | nginx POST / GET requests/s | ratio | goals |" \
        "$row"
    echo "results added to $README"
fi
if [[ $README != - ]] && phase ceiling; then
    for result in "${ceiling_results[@]}"; do
        read -r connections server_rate post_rate get_rate ratio <<<"$result"
        add_row '<!-- server_load.sh puts each ceiling run at the top of this table, a row per number of connections -->' \
            "| date | machine | connections | server requests/s, 1 CPU | nginx POST / GET requests/s | ratio | goal (at least $RATIO_GOAL) |" \
            "| $(date +%F) | $cpus CPUs, ${cpu_model:-unknown CPU}, load $load_before | $connections | $server_rate | $post_rate / $get_rate | $ratio | $(awk -v r="$ratio" -v g="$RATIO_GOAL" 'BEGIN {print (r >= g) ? "met" : "not met"}') |"
    done
    echo "ceiling results added to $README"
fi
if [[ $README != - ]] && phase crowd; then
    signin_due=$(field due "$crowd_signin_line")
    signin_p99=$(field p99_ms "$crowd_signin_line")
    add_row '<!-- server_load.sh puts each crowd run at the top of this table -->' \
        "| date | machine | players | measured | reports | failed | latency p50 / p99 / max, ms | load's send lag p99 / worst, ms | sign-ins meanwhile (p99, ms) | server RSS sampled peak / median, MB | VmHWM measured part / whole life, MB | goals |" \
        "| $(date +%F) | $cpus CPUs, ${cpu_model:-unknown CPU}, load $crowd_load${CROWD_CPUS:+, CPUs $CROWD_CPUS} | $CROWD_PLAYERS, $CROWD_ROOM_SIZE to a room | ${CROWD_SECONDS} s | $crowd_requests | $crowd_failed | $crowd_p50 / $crowd_p99 / $crowd_max | $crowd_lag_p99 / $crowd_lag_max | ${signin_due:-0} ($signin_p99) | $crowd_rss_peak / $crowd_rss_median | $crowd_hwm / $crowd_life_hwm | $verdict |"
    echo "crowd results added to $README"
fi
