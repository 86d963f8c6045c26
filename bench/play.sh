#!/usr/bin/env bash
# Measures the emulated play check and its play-time suggestions: how fast
# the machine runs the example collection's tunes on one thread and on all
# cores, the costliest subtunes we can build against their emulated time, how
# fast the CPU core runs, and `tedinfo --play` over a benchmark collection
# with all cores.
#
#   bench/play.sh [--quick] [--tunes N] [--rounds R] [--scratch DIR] [--seed S]
#
#   --quick     a collection of 200 tunes, 20 copies of the example tunes,
#               one round, in a throw-away folder (for CI: seconds)
#   --tunes N   the benchmark collection's size (default 10,000)
#   --rounds R  rounds of each measurement (default 5)
#   --scratch   where collections and conversions go (default
#               $DRUX_BENCH_DIR or /tmp/druxted-bench); a collection is kept
#               there and reused while the generator and seed are unchanged
#   --seed S    the collection's seed (default 1)
#
# Targets: the example tunes at 2,000 times real time or more per core.
# The exit status is 0 when every command ran; a missed target is reported,
# not failed.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

tunes=10000
copies=1000
rounds=5
bench_values[--tunes]=tunes
bench_parse_options "$@"
if (( quick )); then
  tunes=200
  copies=20
  rounds=1
  bench_throwaway_scratch play
fi

bench_need_gnu_time
bench_build DRUXted tedinfo play_speed play_worst cpu_speed
bench_make_scratch
echo "== machine: $cores cores, $cpu_model; scratch $scratch"

echo
echo "== the example collection's tunes, one thread (target: 2,000 x real time per core)"
bench_example_files
"$bin/bench/play_speed" -j 1 --rounds "$rounds" --seconds 60 "${example_files[@]}" | tee "$scratch/examples.txt"
per_core=$(awk '/^median/ {print $(NF-3)}' "$scratch/examples.txt")
if (( per_core >= 2000 )); then echo "   meets the target: $per_core x"; else echo "   MISSES the target: $per_core x"; fi

echo
echo "== the example tunes, $copies copies of each, all $cores cores"
copied_files=()
for (( c = 0; c < copies; c++ )); do copied_files+=("${example_files[@]}"); done
"$bin/bench/play_speed" -j "$cores" --rounds "$rounds" "${copied_files[@]}" | tail -1 | sed 's/^median/   median of the rounds/'

echo
echo "== the real-tune classes' own tunes (tests/tunes/), one thread: what the check finds, and how fast"
# Each: the tune's name and its edit text, as the tests convert it.
class_tunes=(
  "held_inside|InitAddress: 100D\nPlayAddress: 1010\n"
  "alone_intro|InitAddress: 100D\nSubTunes: 2\n"
  "slow_irq|InitAddress: 100D\nSubTunes: 2\n"
  "late_calls|InitAddress: 100D\nPlayAddress: 1010\nFrameSpeed: 4x\nSubTunes: 2\n"
  "clock_counted|InitAddress: 100D\nSubTunes: 3\n"
  "clock_kernal|InitAddress: 100D\n"
  "basic_sound|InitAddress: 100D\n"
  "loader|InitAddress: 100D\n"
  "main_loop|InitAddress: 100D\n"
)
classes="$scratch/classes"
rm -rf "$classes"
mkdir -p "$classes/players/classes" "$classes/edits/classes"
if ! bench_build test_tunes 2>/dev/null; then
  echo "   left out: the test tunes need the ACME assembler (acme)"
  class_tunes=()
fi
for entry in "${class_tunes[@]}"; do
  name=${entry%%|*}
  cp "$bin/tests/tunes/$name.prg" "$classes/players/classes/"
  printf '%b' "${entry#*|}" >"$classes/edits/classes/$name.txt"
done
(cd "$classes" && "$bin/DRUXted" players >/dev/null)
for entry in "${class_tunes[@]}"; do
  name=${entry%%|*}
  file="DRUX-ted/classes/$name.ted"
  echo "   $name:"
  (cd "$classes" && "$bin/tedinfo" --play -j 1 "$file" 2>&1 || true) |
    grep -E '^(LengthFound|LateCalls)|: subtune ' | sed 's/^tedinfo: [^:]*: /problem: /; s/^/     /'
  (cd "$classes" && "$bin/bench/play_speed" -j 1 --rounds "$rounds" "$file") | tail -1 | sed 's/^median/     median/'
done
if (( ${#class_tunes[@]} )); then
  echo "   the loops that only wait, the CPU going round them one at a time (--step-waits):"
  for name in main_loop loader alone_intro; do
    (cd "$classes" && "$bin/bench/play_speed" -j 1 --rounds "$rounds" --step-waits "DRUX-ted/classes/$name.ted") |
      tail -1 | sed "s/^median/     $name, median/"
  done
fi

echo
echo "== the costliest subtunes, one thread, to their horizon"
if (( quick )); then
  "$bin/bench/play_worst" --rounds 1 --max-minutes 1 | sed 's/^/   /'
else
  "$bin/bench/play_worst" --rounds "$rounds" | sed 's/^/   /'
fi

echo
echo "== the CPU core alone"
"$bin/bench/cpu_speed" | grep -E 'synthetic|median|best'

echo
echo "== tedinfo --play over $tunes tunes, all $cores cores"
bench_collection "$tunes"
(cd "$collection" && rm -rf DRUX-ted DRUX-info && "$bin/DRUXted" players >/dev/null)
mapfile -t files < <(cd "$collection" && find DRUX-ted -name '*.ted' | sort)
echo "   ${#files[@]} TED music files"
for (( r = 1; r <= rounds; r++ )); do
  status=0
  (cd "$collection" && "$gnu_time" -f '%e %U %S %M' -o "$scratch/time.out" "$bin/tedinfo" --play "${files[@]}" \
    >"$scratch/play.out" 2>"$scratch/play.err") || status=$?
  read -r wall user sys rss < <(tail -n 1 "$scratch/time.out")
  echo "   round $r: $wall s wall, $user s user, $sys s system, peak RSS $((rss / 1024)) MiB," \
       "$(grep -c ': subtune ' "$scratch/play.err" || true) problems reported, status $status"
done
(cd "$collection" && "$bin/bench/play_speed" -j "$cores" --rounds "$rounds" "${files[@]}") | tail -1 |
  sed 's/^median/   emulated time, median of the rounds/'
(( quick )) && echo "(a quick run proves the script works; its figures say little)"
exit 0
