#!/usr/bin/env bash
# A bounded libFuzzer run of one target, as the tests run it: over a copy of its corpus in a
# temp folder, so neither new inputs nor crash files land in the source tree.
#   run-short.sh <target binary> <corpus dir> <runs>
set -euo pipefail
target="$1" corpus="$2" runs="$3"
[[ -x "$target" ]] || { echo "no fuzz target: $target" >&2; exit 1; }
[[ -d "$corpus" ]] || { echo "no corpus: $corpus" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/drivetown-fuzz-XXXXXX")"
mkdir -p "$work/corpus"
cp -r "$corpus/." "$work/corpus/"
status=0
"$target" -runs="$runs" -seed=1 -entropic=0 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" || status=$?
if [[ $status -ne 0 ]]; then
    # The input that failed stays for whoever reads the log.
    echo "fuzz target failed ($status); its input is kept in $work" >&2
    exit "$status"
fi
rm -rf "$work"
