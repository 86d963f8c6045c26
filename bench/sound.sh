#!/usr/bin/env bash
# Measures druxplay's rendering: times real time per core on the example
# collection's tunes and on the test tunes (bench/sound_speed, one thread),
# the example collection written as FLAC and as WAV by `druxplay -j 1 -o
# DIR/`, and `druxplay -o DIR/` over a benchmark collection with all cores,
# with its wall time, CPU time and peak memory.
#
#   bench/sound.sh [--quick] [--tunes N] [--rounds R] [--scratch DIR] [--seed S]
#
#   --quick     a collection of 50 tunes rendered for 10 seconds each, one
#               round, in a throw-away folder (for CI: seconds)
#   --tunes N   the benchmark collection's size (default 1,000)
#   --rounds R  rounds of each measurement (default 3)
#   --scratch   where collections and renders go (default $DRUX_BENCH_DIR
#               or /tmp/druxted-bench); a collection is kept there and
#               reused while the generator and seed are unchanged
#   --seed S    the collection's seed (default 1)
#
# Target: 3,000 times real time per core or more on the example tunes. The
# exit status is 0 when every command ran; a missed target is reported, not
# failed.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

tunes=1000
rounds=3
bench_values[--tunes]=tunes
bench_parse_options "$@"
time_words=()
if (( quick )); then
  tunes=50
  rounds=1
  time_words=(-t 0:10)
  bench_throwaway_scratch sound
fi

bench_need_gnu_time
bench_build DRUXted druxplay sound_speed test_tunes
[[ -x "$bin/druxplay" ]] || { echo "sound.sh: druxplay was not built (SDL2 and libsndfile are needed)" >&2; exit 2; }
bench_make_scratch

# The music in the FLAC and WAV files below a folder (from their stream
# information and headers) per second of the CPU time given (user, system): the whole
# of -o DIR/, the encoding included, as times real time per core.
per_core_of_cpu() {
  python3 - "$@" <<'PY'
import pathlib, sys, wave
seconds = 0.0
for path in pathlib.Path(sys.argv[1]).rglob('*.flac'):
    info = path.read_bytes()[8:8 + 18]
    rate = info[10] << 12 | info[11] << 4 | info[12] >> 4
    samples = (info[13] & 0x0F) << 32 | int.from_bytes(info[14:18], 'big')
    seconds += samples / rate
for path in pathlib.Path(sys.argv[1]).rglob('*.wav'):
    with wave.open(str(path)) as w:
        seconds += w.getnframes() / w.getframerate()
cpu = float(sys.argv[2]) + float(sys.argv[3])
print(f"{seconds / cpu:.0f}" if cpu > 0 else "?")
PY
}
echo "== machine: $cores cores, $cpu_model; scratch $scratch"

echo
echo "== the example collection's tunes, one thread (target: 3,000 x real time per core)"
bench_example_files
"$bin/bench/sound_speed" --rounds "$rounds" "${example_files[@]}" | tee "$scratch/examples.txt"
per_core=$(awk '/^median/ {print $7}' "$scratch/examples.txt")
if (( per_core >= 3000 )); then echo "   meets the target: $per_core x"; else echo "   MISSES the target: $per_core x"; fi
echo "   and written as FLAC (druxplay -j 1 -o DIR/, the play check's suggestions and the encoding included):"
for (( r = 1; r <= rounds; r++ )); do
  rm -rf "$scratch/example-renders"
  (cd "$scratch/examples" && "$gnu_time" -f '%e %U %S %M' -o "$scratch/time.out" "$bin/druxplay" -j 1 \
    -o "$scratch/example-renders/" DRUX-ted >/dev/null)
  read -r wall user sys rss < <(tail -n 1 "$scratch/time.out")
  echo "   round $r: $user s user, $sys s system, peak RSS $((rss / 1024)) MiB;" \
       "$(per_core_of_cpu "$scratch/example-renders" "$user" "$sys") x real time per core of CPU time"
done

echo "   and written as WAV (druxplay -j 1 --format wav -o DIR/; target: 3,000 x real time per core of CPU time):"
for (( r = 1; r <= rounds; r++ )); do
  rm -rf "$scratch/example-renders"
  (cd "$scratch/examples" && "$gnu_time" -f '%e %U %S %M' -o "$scratch/time.out" "$bin/druxplay" -j 1 --format wav \
    -o "$scratch/example-renders/" DRUX-ted >/dev/null)
  read -r wall user sys rss < <(tail -n 1 "$scratch/time.out")
  echo "   round $r: $user s user, $sys s system, peak RSS $((rss / 1024)) MiB;" \
       "$(per_core_of_cpu "$scratch/example-renders" "$user" "$sys") x real time per core of CPU time"
done

echo
echo "== the test tunes, one thread, 3:00 each"
rm -rf "$scratch/test-tunes"
mkdir -p "$scratch/test-tunes/players/tests" "$scratch/test-tunes/edits/tests"
for source in "$repo_dir"/tests/tunes/*.asm; do
  name=$(basename "$source" .asm)
  cp "$bin/tests/tunes/$name.prg" "$scratch/test-tunes/players/tests/"
  # Each source names its addresses and subtunes in its opening comment.
  head=$(sed -n '1,/^[^;]/p' "$source")
  init=$(grep -o 'InitAddress [0-9A-F]*' <<<"$head" | head -1 | cut -d' ' -f2 || true)
  play=$(grep -o 'PlayAddress [0-9A-F]*' <<<"$head" | head -1 | cut -d' ' -f2 || true)
  subtunes=$(grep -o 'SubTunes [0-9]*' <<<"$head" | head -1 | cut -d' ' -f2 || true)
  key_delay=$(grep -o 'KeyDelay [0-9]*' <<<"$head" | head -1 | cut -d' ' -f2 || true)
  {
    echo "InitAddress: ${init:-100D}"
    echo "PlayAddress: ${play:-0}"
    echo "SubTunes: ${subtunes:-1}"
    # The keys that a tune waits for, so that it plays rather than hangs.
    [[ -z "$key_delay" ]] || echo "KeyDelay: $key_delay"
    grep -o 'KeyPress[0-9]* [A-Za-z0-9]*' <<<"$head" | sed 's/ /: /' || true
  } >"$scratch/test-tunes/edits/tests/$name.txt"
done
(cd "$scratch/test-tunes" && "$bin/DRUXted" players >/dev/null)
mapfile -t test_files < <(find "$scratch/test-tunes/DRUX-ted" -name '*.ted' | sort)
"$bin/bench/sound_speed" --rounds "$rounds" --seconds 180 "${test_files[@]}"

echo
echo "== main-loop tunes, one thread, 1:00 each: the CPU going round its waiting loops one at a time"
echo "   (--step-waits) against the machine running them a stretch at a time"
for name in main_loop loader; do
  file="$scratch/test-tunes/DRUX-ted/tests/$name.ted"
  stepped=$("$bin/bench/sound_speed" --rounds "$rounds" --seconds 60 --step-waits "$file" | tail -1)
  skipped=$("$bin/bench/sound_speed" --rounds "$rounds" --seconds 60 "$file" | tail -1)
  echo "   $name, stepped: ${stepped#median of * rounds: }"
  echo "   $name, skipped: ${skipped#median of * rounds: }"
done

echo
echo "== druxplay ${time_words[*]} -o DIR/ over $tunes tunes, all $cores cores"
bench_collection "$tunes"
(cd "$collection" && rm -rf DRUX-ted DRUX-info && "$bin/DRUXted" players >/dev/null)
echo "   $(find "$collection/DRUX-ted" -name '*.ted' | wc -l) TED music files"
for (( r = 1; r <= rounds; r++ )); do
  rm -rf "$scratch/renders"
  status=0
  (cd "$collection" && "$gnu_time" -f '%e %U %S %M' -o "$scratch/time.out" "$bin/druxplay" "${time_words[@]}" \
    -o "$scratch/renders/" DRUX-ted >/dev/null 2>"$scratch/render.err") || status=$?
  read -r wall user sys rss < <(tail -n 1 "$scratch/time.out")
  count=$(find "$scratch/renders" -name '*.flac' | wc -l)
  audio=$(du -sm "$scratch/renders" | cut -f1)
  per_core_all=$(per_core_of_cpu "$scratch/renders" "$user" "$sys")
  echo "   round $r: $count files ($audio MiB) in $wall s wall, $user s user, $sys s system, peak RSS" \
       "$((rss / 1024)) MiB, $(wc -l <"$scratch/render.err") messages, status $status;" \
       "$per_core_all x real time per core of CPU time"
done
(( quick )) && echo "(a quick run proves the script works; its figures say little)"
exit 0
