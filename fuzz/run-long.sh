#!/usr/bin/env bash
# The long run: every target for many inputs (10^7 by default), in chunks of 10^6 inputs
# spread over a few CPUs, each target on its own copy of its corpus in a work folder.
#   fuzz/run-long.sh <clang build dir> [inputs per target] [cpus] [work folder]
# Prints, per target, the inputs run and whether any chunk failed; crash, leak and timeout
# inputs stay in the work folder (<target>/crash-*, leak-*, timeout-*), as do the logs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run-long.sh <clang build dir> [inputs per target] [cpus] [work folder]}"
inputs="${2:-10000000}"
cpus="${3:-8}"
work="${4:-$(mktemp -d "${TMPDIR:-/tmp}/drivetown-fuzz-long-XXXXXX")}"
chunk=$((inputs < 1000000 ? inputs : 1000000))
chunks=$(((inputs + chunk - 1) / chunk))
targets=(room_data tick_codec config_answer join_answer sign_in_answer room_list server_requests translation_answer form_body)

for target in "${targets[@]}"; do
    [[ -x "$build/fuzz/fuzz_$target" ]] || { echo "no fuzz target $build/fuzz/fuzz_$target" >&2; exit 1; }
    mkdir -p "$work/$target/corpus" "$work/$target/logs"
    cp -r "$here/corpus/$target/." "$work/$target/corpus/"
done
echo "work folder: $work"

# Chunk by chunk across the targets, so all of them advance together.
for ((i = 1; i <= chunks; i++)); do
    for target in "${targets[@]}"; do echo "$target $i"; done
done | xargs -P "$cpus" -L 1 bash -c '
    target="$0" i="$1"
    ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0}" \
        "'"$build"'/fuzz/fuzz_$target" -runs='"$chunk"' -seed="$i" -entropic=0 -print_final_stats=1 \
        -artifact_prefix="'"$work"'/$target/" "'"$work"'/$target/corpus" >"'"$work"'/$target/logs/$i.log" 2>&1 ||
        echo "$target chunk $i failed, see '"$work"'/$target/logs/$i.log" >&2
    true'

status=0
for target in "${targets[@]}"; do
    runs=$(grep -h "^Done [0-9]* runs" "$work/$target/logs/"*.log 2>/dev/null | awk '{s += $2} END {print s + 0}')
    findings=$(find "$work/$target" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' -o -maxdepth 1 -name 'timeout-*' -o -maxdepth 1 -name 'oom-*' | wc -l)
    echo "$target: $runs inputs, $findings findings"
    [[ $findings -eq 0 && $runs -ge $inputs ]] || status=1
done
exit $status
