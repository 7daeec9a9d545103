#!/usr/bin/env bash
# Scale-out benchmark of drivetown-server: 1, 2 and 4 server processes on one PostgreSQL
# (accounts) and REDIS_SHARDS Redis servers (rooms, spread over them by room id), behind nginx
# as the one address. It builds nothing: it wants a release build (BUILD_DIR, default
# build/release) with bench/server_load, and redis-server, PostgreSQL, nginx and wrk installed
# (tools/debian-packages.txt, tools/bench-packages.txt).
#
#  1. Throughput: for each number of servers, `server_load prepare` fills ROOMS rooms of
#     ROOM_PLAYERS through nginx, and wrk repeats one player's report of each room in turn
#     through nginx with WRK_CONNECTIONS connections for SECONDS, ROUNDS times; the median rate
#     counts. nginx spreads the requests round-robin over kept-alive connections to the servers.
#  2. Crowd: PLAYERS simulated players (`server_load players`, 64 to a room) report every
#     period through nginx to the largest set of servers for CROWD_SECONDS; the latency p99 counts.
#     Each player's connection stays on one server (nginx hashes the client's port): a server
#     checks a password with argon2id once per process, so round-robin would make every player
#     cost one argon2id on every server. BALANCE=round-robin measures that instead.
#
# Every part runs on CPUs of its own (taskset): each Redis on one of REDIS_CPUS, each server on
# one of SERVER_CPUS (its argon2id threads with it, as if each had a machine of its own), nginx
# on NGINX_CPUS (a worker each), the load on LOAD_CPUS; PostgreSQL, whose work is all before the
# measured parts, on any.
#
# Goal: throughput 1.7x from 1 to 2 servers and 3x from 1 to 4. It prints a summary; with
# --record it also adds a row to the scale-out table of bench/README.md. As root, PostgreSQL runs
# as the user postgres (or nobody): initdb refuses root. Every process it starts is stopped by
# its id when it ends, and its temp folder is removed.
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
SERVER_COUNTS=${SERVER_COUNTS:-1 2 4}
ROOM_PLAYERS=${ROOM_PLAYERS:-20}
ROOMS=${ROOMS:-4}
# The CPU plan wants 15 CPUs: 0 and 1 for everything else, then Redis, servers, nginx and the
# load each on CPUs of their own. On a smaller machine every part may run anywhere.
if [[ $(nproc) -ge 15 ]]; then
    REDIS_SHARDS=${REDIS_SHARDS:-4}
    REDIS_CPUS=(${REDIS_CPUS:-4 5 6 7})
    SERVER_CPUS=(${SERVER_CPUS:-8 9 10 11})
    NGINX_CPUS=${NGINX_CPUS:-2,3,12,13}
    LOAD_CPUS=${LOAD_CPUS:-14}
else
    all_cpus=0-$(($(nproc) - 1))
    REDIS_SHARDS=${REDIS_SHARDS:-2}
    REDIS_CPUS=(${REDIS_CPUS:-$all_cpus})
    SERVER_CPUS=(${SERVER_CPUS:-$all_cpus})
    NGINX_CPUS=${NGINX_CPUS:-$all_cpus}
    LOAD_CPUS=${LOAD_CPUS:-$all_cpus}
fi
WRK_CONNECTIONS=${WRK_CONNECTIONS:-128}
SECONDS_EACH=${SECONDS_EACH:-10}
ROUNDS=${ROUNDS:-5}
PLAYERS=${PLAYERS:-4000}
CROWD_SECONDS=${CROWD_SECONDS:-30}
PASSWORD_THREADS=${PASSWORD_THREADS:-4}
BALANCE=${BALANCE:-sticky}
# A folder that keeps the servers', Redis's and nginx's logs when the run ends.
LOGS_OUT=${LOGS_OUT:-}
GAME_FOLDER=drivetown
# Every request comes from nginx on 127.0.0.1, a trusted proxy (its X-Forwarded-For names the
# player, and its connections are held only to the total cap), and nginx opens one upstream
# connection per request in flight: the total cap goes up.
PER_ADDRESS=(--max-connections 100000 --trusted-proxy 127.0.0.1)

server_bin=$BUILD_DIR/server/drivetown-server
load_bin=$BUILD_DIR/bench/server_load
lua_script=$PWD/bench/scale_out.lua
for file in "$server_bin" "$load_bin"; do
    [[ -x $file ]] || { echo "missing $file: build the release build first (BUILD_DIR=$BUILD_DIR)" >&2; exit 1; }
done
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
for program in redis-server wrk; do
    command -v "$program" >/dev/null || { echo "$program is needed (tools/debian-packages.txt)" >&2; exit 1; }
done
[[ -x $nginx_bin && -n $pg_bin && -x $pg_bin/initdb ]] || { echo "nginx and PostgreSQL are needed" >&2; exit 1; }

want_files=$((PLAYERS * 3 + 1024))
if [[ $(ulimit -n) != unlimited && $(ulimit -n) -lt $want_files ]]; then
    ulimit -n "$want_files" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
fi

tmp=$(mktemp -d)
started=()
pg_data=$tmp/pg
as_pg=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [[ -f $pg_data/postmaster.pid ]]; then
        "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -m immediate stop >/dev/null 2>&1 || true
    fi
    if [[ -n $LOGS_OUT ]]; then
        mkdir -p "$LOGS_OUT"
        cp "$tmp"/*.log "$LOGS_OUT/" 2>/dev/null || true
        for dir in "$tmp"/nginx-*; do
            [[ -f $dir/error.log ]] && cp "$dir/error.log" "$LOGS_OUT/${dir##*/}-error.log"
        done
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
# A signal ends the script through its exit, so that the cleanup runs.
trap "exit 130" INT TERM HUP

free_port() { "$load_bin" free-port; }
wait_port() {
    local _
    for _ in $(seq 150); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    return 1
}
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

nth_cpu() { local -n list=$1; echo "${list[$(($2 % ${#list[@]}))]}"; }
count_cpus() { local n=0 part; for part in ${1//,/ }; do
    [[ $part == *-* ]] && n=$((n + ${part#*-} - ${part%-*} + 1)) || n=$((n + 1)); done; echo "$n"; }

# Redis: no persistence, flushed for each set-up. taskset execs what it runs, so $! is the
# process itself and the teardown stops it.
redis_ports=()
for i in $(seq 0 $((REDIS_SHARDS - 1))); do
    port=$(free_port)
    taskset -c "$(nth_cpu REDIS_CPUS "$i")" redis-server --port "$port" --bind 127.0.0.1 --save "" --appendonly no \
        --dir "$tmp" >"$tmp/redis-$i.log" 2>&1 &
    started+=($!)
    wait_port "$port"
    redis_ports+=("$port")
done
rooms_url=$(printf 'redis://127.0.0.1:%s/0,' "${redis_ports[@]}")
rooms_url=${rooms_url%,}

# PostgreSQL in the temp folder, trusting loopback only.
mkdir -p "$pg_data"
if [[ $(id -u) -eq 0 ]]; then
    pg_user=$(id -u postgres >/dev/null 2>&1 && echo postgres || echo nobody)
    chmod 711 "$tmp"
    chown "$pg_user" "$pg_data"
    as_pg=(runuser -u "$pg_user" --)
fi
pg_port=$(free_port)
"${as_pg[@]}" "$pg_bin/initdb" -D "$pg_data" -U drivetown --auth=trust --no-sync --encoding=UTF8 --locale=C \
    >"$tmp/initdb.log" 2>&1 || { cat "$tmp/initdb.log" >&2; exit 1; }
"${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -l "$pg_data/postgres.log" -w \
    -o "-p $pg_port -k $pg_data -c listen_addresses=127.0.0.1 -c max_connections=100 -c fsync=off" start >/dev/null

cpus=$(nproc)
cpu_model=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1)
load_before=$(cut -d' ' -f1 /proc/loadavg)
echo "== scale-out: $cpus CPUs ($cpu_model), load average $load_before, build $BUILD_DIR"
echo "== CPUs: Redis ${REDIS_CPUS[*]} ($REDIS_SHARDS), servers ${SERVER_CPUS[*]}, nginx $NGINX_CPUS, load $LOAD_CPUS"

servers=()
server_ports=()
nginx_pid=
# setup <servers> <balance> [server flags]: N servers on a fresh database and Redis database,
# nginx in front.
setup() {
    local count=$1 balance=$2 i port
    local extra=("${@:3}")
    teardown
    local database=bench${count}_${balance//-/_}
    "${as_pg[@]}" "$pg_bin/psql" -q -h 127.0.0.1 -p "$pg_port" -U drivetown -d postgres \
        -c "DROP DATABASE IF EXISTS $database" -c "CREATE DATABASE $database" >/dev/null
    for port in "${redis_ports[@]}"; do redis-cli -p "$port" flushall >/dev/null; done
    for i in $(seq "$count"); do
        port=$(free_port)
        taskset -c "$(nth_cpu SERVER_CPUS $((i - 1)))" "$server_bin" --host 127.0.0.1 --port "$port" --game-folder "$GAME_FOLDER" \
            --db "postgresql://drivetown@127.0.0.1:$pg_port/$database" --rooms "$rooms_url" \
            --password-threads "$PASSWORD_THREADS" "${PER_ADDRESS[@]}" "${extra[@]}" >"$tmp/server-$count-$i.log" 2>&1 &
        started+=($!)
        servers+=($!)
        server_ports+=("$port")
    done
    for port in "${server_ports[@]}"; do wait_port "$port"; done

    nginx_port=$(free_port)
    local dir=$tmp/nginx-$count
    mkdir -p "$dir/temp"
    {
        echo "worker_processes $(count_cpus "$NGINX_CPUS");"
        echo "daemon off;"
        echo "pid $dir/nginx.pid;"
        echo "error_log $dir/error.log warn;"
        [[ $(id -u) -eq 0 ]] && echo "user $(id -un) $(id -gn);"
        echo "events { worker_connections $((PLAYERS * 2 + 1024)); }"
        echo "http {"
        echo "    access_log off;"
        for kind in client_body proxy fastcgi uwsgi scgi; do echo "    ${kind}_temp_path $dir/temp/$kind;"; done
        echo "    keepalive_requests 1000000;"
        # A player's connection waits, idle, while the others sign in and join.
        echo "    keepalive_timeout 600s;"
        echo "    upstream game {"
        [[ $balance == sticky ]] && echo "        hash \$remote_port consistent;"
        for port in "${server_ports[@]}"; do echo "        server 127.0.0.1:$port;"; done
        echo "        keepalive 256;"
        echo "        keepalive_requests 1000000;"
        # Shorter than the servers' idle timeout (5 s): nginx closes an idle upstream connection
        # before a server does, never sending a request into one the server is closing.
        echo "        keepalive_timeout 4s;"
        echo "    }"
        echo "    server {"
        echo "        listen 127.0.0.1:$nginx_port reuseport;"
        echo "        location / {"
        echo "            proxy_pass http://game;"
        echo "            proxy_http_version 1.1;"
        echo "            proxy_set_header Connection \"\";"
        echo "            proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;"
        echo "            proxy_buffering off;"
        echo "        }"
        echo "    }"
        echo "}"
    } >"$dir/nginx.conf"
    taskset -c "$NGINX_CPUS" "$nginx_bin" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" >"$dir/stdout.log" 2>&1 &
    nginx_pid=$!
    started+=("$nginx_pid")
    wait_port "$nginx_port"
}
teardown() {
    local pid
    for pid in ${nginx_pid:+"$nginx_pid"} "${servers[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    servers=()
    server_ports=()
    nginx_pid=
}

# fill_room <room> <room 1's report body> <body out>: ROOM_PLAYERS new players sign in, join the
# room and report once each, with the ticks of room 1's report; the first one's report goes to
# the file. (`server_load prepare` fills room 1; its players' logins are the same for every room.)
fill_room() {
    local room=$1 ticks i login password auth uid nick skin pet form
    # The ticks of room 1's report as they stand in its form, the closing "%" included.
    ticks=$(sed -n 's/.*&ONLINEDATA=[^&]*%7C2%25\([^&]*\).*/\1/p' "$2")
    [[ -n $ticks ]] || { echo "no ticks in $2" >&2; return 1; }
    post() {
        curl -sS --fail -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$2" \
            "http://127.0.0.1:$nginx_port/$GAME_FOLDER/$1"
    }
    for i in $(seq "$ROOM_PLAYERS"); do
        login=$(printf 'SCALE%03d%08d' "$room" "$i")
        password=$(printf '%s' "$login" | md5sum | cut -c1-32)
        auth=$(post usercontroller.php "Request=Auth&Login=$login&Password=$password")
        IFS='|' read -r uid _ nick skin pet <<<"${auth#Auth?}"
        [[ $auth == Auth\?* && -n $nick ]] || { echo "Auth of $login: $auth" >&2; return 1; }
        form="Login=$login&UserID=$uid&Password=$password&RoomID=$room"
        [[ $(post roomcontroller.php "Request=JoinRoom&$form") == "JoinRoom?$room" ]] ||
            { echo "JoinRoom of $login failed" >&2; return 1; }
        form="Request=UpdateUserONLINE&$form&ONLINEDATA=$nick%7C$skin%7C$pet%7C2%25$ticks"
        [[ $(post roomcontroller.php "$form") == GetRoomDataONLINE\?* ]] ||
            { echo "report of $login failed" >&2; return 1; }
        [[ $i -eq 1 ]] && printf '%s' "$form" >"$3"
    done
    return 0
}

# complaints <servers>: the error and warning lines the servers and nginx have logged so far in
# this set-up, and the newest of them, so that a slow or failing round shows what went wrong.
complaints() {
    local logs=("$tmp"/server-"$1"-*.log "$tmp/nginx-$1/error.log") lines last
    lines=$(cat "${logs[@]}" 2>/dev/null | grep -E '\[(error|warning|warn|crit|alert)\]' || true)
    last=${lines##*$'\n'}
    echo "logged complaints $(grep -c . <<<"$lines")${last:+ (last: ${last:0:160})}"
}

# 1. Throughput.
declare -A rate
answer_path=/$GAME_FOLDER/roomcontroller.php
threads=$(count_cpus "$LOAD_CPUS")
for count in $SERVER_COUNTS; do
    # Only each room's first player reports from here on: without the long player timeout the
    # others would leave their rooms after 20 s of silence, and the answers would shrink from a
    # room of ROOM_PLAYERS to a room of one while the rounds run.
    setup "$count" round-robin --player-timeout 86400
    "$load_bin" prepare --port "$nginx_port" --game-folder "$GAME_FOLDER" --players "$ROOM_PLAYERS" --room 1 \
        --body-out "$tmp/report-$count-1.form" --answer-out "$tmp/answer-$count-1" >/dev/null
    bodies=("$tmp/report-$count-1.form")
    for room in $(seq 2 "$ROOMS"); do
        fill_room "$room" "$tmp/report-$count-1.form" "$tmp/report-$count-$room.form"
        bodies+=("$tmp/report-$count-$room.form")
    done
    # Each server checks each reporting player's password once; this pays it before measuring.
    WRK_BODY_FILES="${bodies[*]}" taskset -c "$LOAD_CPUS" wrk -t1 -c$((count * ROOMS)) -d1s -s "$lua_script" \
        "http://127.0.0.1:$nginx_port$answer_path" >/dev/null
    : >"$tmp/rates"
    for round in $(seq "$ROUNDS"); do
        line=$(WRK_BODY_FILES="${bodies[*]}" taskset -c "$LOAD_CPUS" wrk -t"$threads" -c"$WRK_CONNECTIONS" -d"${SECONDS_EACH}s" \
            -s "$lua_script" "http://127.0.0.1:$nginx_port$answer_path" | grep '^WRK ')
        r=$(awk -v q="$(field requests "$line")" -v d="$(field duration_us "$line")" 'BEGIN {printf "%.0f", q / (d / 1e6)}')
        size=$(awk -v b="$(field bytes "$line")" -v q="$(field requests "$line")" 'BEGIN {printf "%.0f", q ? b / q : 0}')
        echo "$count server(s), round $round: $r requests/s, $size bytes an answer, errors $(field errors "$line")," \
            "p99 $(field p99_us "$line") us, $(complaints "$count")"
        echo "$r" >>"$tmp/rates"
    done
    rate[$count]=$(median <"$tmp/rates")
done
teardown

# 2. Crowd on the largest set (PLAYERS=0 skips it).
largest=$(tr ' ' '\n' <<<"$SERVER_COUNTS" | sort -n | tail -1)
crowd="RESULT failed=skipped"
if [[ $PLAYERS -gt 0 ]]; then
    setup "$largest" "$BALANCE"
    echo "-- $PLAYERS players, 64 to a room, through nginx ($BALANCE) to $largest servers, ${CROWD_SECONDS} s measured"
    taskset -c "$LOAD_CPUS" "$load_bin" players --port "$nginx_port" --game-folder "$GAME_FOLDER" --players "$PLAYERS" --room-size 64 \
        --seconds "$CROWD_SECONDS" --signin-connections 64 | tee "$tmp/crowd.txt"
    crowd=$(grep '^RESULT ' "$tmp/crowd.txt")
    teardown
fi

one=${rate[1]:-0}
two=${rate[2]:-0}
four=${rate[4]:-0}
x2=$(awk -v a="$two" -v b="$one" 'BEGIN {printf "%.2f", b ? a / b : 0}')
x4=$(awk -v a="$four" -v b="$one" 'BEGIN {printf "%.2f", b ? a / b : 0}')
unmet=()
# Only what was measured is judged: SERVER_COUNTS may leave a count out, PLAYERS=0 the crowd.
[[ -z ${rate[1]:-} || -z ${rate[2]:-} ]] || awk -v x="$x2" 'BEGIN {exit !(x >= 1.7)}' || unmet+=("2 servers ${x2}x")
[[ -z ${rate[1]:-} || -z ${rate[4]:-} ]] || awk -v x="$x4" 'BEGIN {exit !(x >= 3)}' || unmet+=("4 servers ${x4}x")
failed=$(field failed "$crowd")
[[ $failed == skipped || $failed == 0 ]] || unmet+=("${failed:-unknown} failed reports")
goals=$([[ ${#unmet[@]} -eq 0 ]] && echo met || (IFS=,; echo "not met: ${unmet[*]}"))
load_after=$(cut -d' ' -f1 /proc/loadavg)
echo "== requests/s through nginx: 1 server $one, 2 servers $two (${x2}x), 4 servers $four (${x4}x)"
echo "== $PLAYERS players on $largest servers: p50 $(field p50_ms "$crowd") ms, p99 $(field p99_ms "$crowd") ms," \
    "max $(field max_ms "$crowd") ms, failed $failed; goals $goals"

crowd_cell="$PLAYERS on $largest ($BALANCE): $(field p50_ms "$crowd") / $(field p99_ms "$crowd") / $(field max_ms "$crowd"), $failed failed"
[[ $failed == skipped ]] && crowd_cell='skipped (`PLAYERS=0`)'
row="| $(date -u +%F) | $cpus CPUs, ${cpu_model%% *} ${cpu_model#* }, load $load_before to $load_after; Redis on $(IFS=,; echo "${REDIS_CPUS[*]:0:$REDIS_SHARDS}"), servers $(IFS=,; echo "${SERVER_CPUS[*]}"), nginx $NGINX_CPUS, load $LOAD_CPUS | $REDIS_SHARDS | $ROOMS × $ROOM_PLAYERS | $one | $two (${x2}x) | $four (${x4}x) | $crowd_cell | $goals |"
echo "$row"
if [[ $README != - ]]; then
    # The row goes under the table's header: the marker, a blank line, the header, its rule.
    awk -v row="$row" '{print} /<!-- scale_out.sh puts each run/ {for (i = 0; i < 3; i++) {getline; print}; print row}' \
        "$README" >"$tmp/readme" && cp "$tmp/readme" "$README"
fi
