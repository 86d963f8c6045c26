#!/usr/bin/env bash
# Measures what FLAC's compression level costs and gives: the example
# collection rendered by `druxplay -j 1 --flac-level L -o DIR/` at every
# level from 0 to 8, with the CPU time of the whole render (the play check's
# suggestions, the sound and the encoding) and the bytes of its files.
#
#   bench/flac_levels.sh [--quick] [--rounds R] [--scratch DIR]
#
#   --quick     one round (for CI: seconds)
#   --rounds R  rounds of each level; the fastest counts (default 3)
#   --scratch   where the collection and renders go (default $DRUX_BENCH_DIR
#               or /tmp/druxted-bench)
#
# The exit status is 0 when every command ran.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rounds=3
bench_parse_options "$@"
if (( quick )); then
  rounds=1
  bench_throwaway_scratch flac
fi

bench_need_gnu_time
bench_build DRUXted druxplay
[[ -x "$bin/druxplay" ]] || { echo "flac_levels.sh: druxplay was not built (SDL2 and libsndfile are needed)" >&2; exit 2; }
bench_make_scratch
bench_example_files

echo "== machine: $cores cores, $cpu_model; scratch $scratch"
echo "== the example collection as FLAC, one thread, the fastest of $rounds rounds"
printf '   %-5s %10s %12s\n' level "CPU s" bytes
for level in 0 1 2 3 4 5 6 7 8; do
  best=""
  for (( r = 1; r <= rounds; r++ )); do
    rm -rf "$scratch/flac-renders"
    (cd "$scratch/examples" && "$gnu_time" -f '%U %S' -o "$scratch/time.out" "$bin/druxplay" -j 1 \
      --flac-level "$level" -o "$scratch/flac-renders/" DRUX-ted >/dev/null)
    read -r user sys < <(tail -n 1 "$scratch/time.out")
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    if [[ -z "$best" ]] || awk -v a="$cpu" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$cpu; fi
  done
  bytes=$(find "$scratch/flac-renders" -name '*.flac' -printf '%s\n' | awk '{ n += $1 } END { print n }')
  printf '   %-5s %10s %12s\n' "$level" "$best" "$bytes"
done
(( quick )) && echo "(a quick run proves the script works; its figures say little)"
exit 0
