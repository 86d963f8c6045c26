#!/usr/bin/env bash
# Measures DRUXted at collection scale: the page harvest (`DRUXted html`) and
# the conversion (`DRUXted players`) over synthetic collections of N tunes,
# each against a plain `cp -r` of the same input trees, on a warm cache; and
# the collection check (`druxcheck players`) against the conversion's re-run.
#
#   bench/run.sh [--quick] [--large] [--rounds R] [--sizes "N1 N2 ..."]
#                [--scratch DIR] [--bin PATH] [--seed S]
#
#   --quick     one round at N = 200 in a throw-away folder (for CI: seconds)
#   --large     adds N = 100,000 to the default sizes 1,000 and 10,000
#   --rounds R  timed rounds per size (default 5); the four commands of a
#               round run one after the other, round after round
#   --sizes     the sizes to run instead of the defaults
#   --scratch   where collections, copies and results go
#               (default $DRUX_BENCH_DIR or /tmp/druxted-bench); collections
#               are kept there and reused while the generator is unchanged
#   --bin PATH  measures this DRUXted instead of building build/release's
#               (and the druxcheck beside it)
#   --seed S    the collections' seed (default 1)
#
# Per size and mode it prints the median wall time, the median of the plain
# copy, their ratio, the peak resident memory (GNU time's maximum RSS) and
# the system calls per tune or page (counted by strace on one more run of
# each, when strace works here).
# Every measurement also goes to results.tsv in the scratch folder. The exit
# status is 0 when every command ran and ended with status 0; missing a
# target is reported, not failed.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

large=0
rounds=5
sizes=""
druxted=""
bench_flags[--large]=large
bench_values[--sizes]=sizes
bench_values[--bin]=druxted
bench_parse_options "$@"
# The collections' generation is reported (on standard error).
bench_verbose=1

if (( quick )); then
  rounds=1
  sizes=200
  bench_throwaway_scratch bench
elif [[ -z "$sizes" ]]; then
  sizes="1000 10000"
  if (( large )); then sizes="$sizes 100000"; fi
fi
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then echo "run.sh: --rounds needs a positive number" >&2; exit 2; fi

# ------------------------------------------------------------------ tools

# GNU time gives the peak resident memory; Debian ships it as the package "time".
if [[ ! -x "$gnu_time" ]] || ! "$gnu_time" -v true >/dev/null 2>&1; then
  echo "== /usr/bin/time (GNU time) is missing; installing Debian's package \"time\""
  if command -v apt-get >/dev/null && (( EUID == 0 )); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }
  fi
  bench_need_gnu_time
fi
command -v python3 >/dev/null || { echo "run.sh: python3 is needed" >&2; exit 2; }

# strace counts the system calls; without it (or where it may not trace) the
# counts are left out.
if ! command -v strace >/dev/null && command -v apt-get >/dev/null && (( EUID == 0 )); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq strace >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq strace >/dev/null 2>&1; } || true
fi
can_count=0
if command -v strace >/dev/null && strace -c -f -o /dev/null true >/dev/null 2>&1; then can_count=1; fi

if [[ -z "$druxted" ]]; then
  [[ -f "$bin/CMakeCache.txt" ]] || echo "== configuring the release build"
  # Only the tool and the check.
  bench_build DRUXted druxcheck
  druxted="$bin/DRUXted"
fi
druxted=$(cd "$(dirname "$druxted")" && pwd)/$(basename "$druxted")
[[ -x "$druxted" ]] || { echo "run.sh: no DRUXted at $druxted" >&2; exit 2; }
druxcheck="$(dirname "$druxted")/druxcheck"
[[ -x "$druxcheck" ]] || { echo "run.sh: no druxcheck beside $druxted" >&2; exit 2; }

bench_make_scratch
results="$scratch/results.tsv"
printf 'n\tmode\tround\twall_s\tuser_s\tsys_s\tmax_rss_kib\tstatus\n' >"$results"
syscalls="$scratch/syscalls.tsv"
printf 'n\tmode\tcalls\tper_unit\n' >"$syscalls"

# ------------------------------------------------------------------ the machine

fs_type=$(df -T "$scratch" 2>/dev/null | awk 'NR == 2 {print $2}')
mem_total=$(free -h 2>/dev/null | awk '/^Mem:/ {print $2}' || echo unknown)
echo "== machine: $cores cores, $cpu_model, $mem_total memory; scratch $scratch ($fs_type)"
echo "== sizes: $sizes; rounds: $rounds; seed: $seed"
# The rounds measure a copy: a rebuild of the tree during the run cannot
# change what is measured half-way.
cp "$druxted" "$scratch/DRUXted"
echo "== DRUXted: $druxted (measured as a copy, sha256 $(sha256sum "$druxted" | cut -c1-12))"
druxted="$scratch/DRUXted"
cp "$druxcheck" "$scratch/druxcheck"
echo "== druxcheck: $druxcheck (measured as a copy, sha256 $(sha256sum "$druxcheck" | cut -c1-12))"
druxcheck="$scratch/druxcheck"

# ------------------------------------------------------------------ measuring

failures=0

# measure N MODE ROUND COMMAND...: runs COMMAND in the current directory under
# GNU time, its output to the scratch folder's log; ROUND 0 is the untimed warm-up.
# A status of at most $ok_status (default 0) counts as success.
measure() {
  local n=$1 mode=$2 round=$3 ok=${ok_status:-0}
  shift 3
  local time_file="$scratch/time.out" log="$scratch/logs/n$n-$mode.log"
  local start end status=0
  mkdir -p "$scratch/logs"
  # No dirty data of the command before (a copy, or the emptying of the copy
  # folder) is left to be written back while this one runs.
  sync
  start=$EPOCHREALTIME
  "$gnu_time" -v -o "$time_file" "$@" >"$log" 2>&1 || status=$?
  end=$EPOCHREALTIME
  if (( status > ok )); then
    echo "run.sh: $mode at N=$n ended with status $status (log: $log)" >&2
    failures=$((failures + 1))
  fi
  (( round > 0 )) || return 0
  awk -v n="$n" -v mode="$mode" -v round="$round" -v start="$start" -v end="$end" -v status="$status" '
    /User time \(seconds\)/ { user = $NF }
    /System time \(seconds\)/ { sys = $NF }
    /Maximum resident set size/ { rss = $NF }
    END { printf "%s\t%s\t%s\t%.6f\t%s\t%s\t%s\t%s\n", n, mode, round, end - start, user, sys, rss, status }
  ' "$time_file" >>"$results"
}

# count N MODE UNITS COMMAND...: the system calls of one more run of COMMAND,
# all of them and per tune or page.
count_calls() {
  local n=$1 mode=$2 units=$3
  shift 3
  (( can_count )) || return 0
  local summary="$scratch/strace.out" status=0
  strace -c -f -o "$summary" "$@" >/dev/null 2>&1 || status=$?
  (( status <= ${ok_status:-0} )) || return 0
  awk -v n="$n" -v mode="$mode" -v units="$units" '$NF == "total" {
    calls = ($(NF - 2) ~ /^[0-9]+$/ && $(NF - 1) ~ /^[0-9]+$/) ? $(NF - 2) : $(NF - 1)
    printf "%s\t%s\t%s\t%.1f\n", n, mode, calls, calls / units
  }' "$summary" >>"$syscalls"
}

# A plain copy into an empty folder; the emptying is not timed.
copy_inputs() {
  local n=$1 mode=$2 round=$3
  shift 3
  rm -rf "$scratch/copy"
  mkdir -p "$scratch/copy"
  measure "$n" "$mode" "$round" cp -r "$@" "$scratch/copy/"
}

# A round: each mode as a first run (its outputs removed beforehand, untimed)
# and as a re-run over the outputs it has just written, which is how keepers
# run it after a correction; the check after the conversion's re-run, over
# the same collection; then the two plain copies.
run_round() {
  local n=$1 round=$2
  rm -rf html/info edits/missing-info
  measure "$n" harvest-first "$round" "$druxted" html
  measure "$n" harvest "$round" "$druxted" html
  rm -rf DRUX-ted DRUX-info
  measure "$n" conversion-first "$round" "$druxted" players
  measure "$n" conversion "$round" "$druxted" players
  # The check over the collection as that re-run leaves it; findings give
  # status 1.
  ok_status=1 measure "$n" check "$round" "$druxcheck" players
  copy_inputs "$n" cp-harvest "$round" html
  copy_inputs "$n" cp-conversion "$round" players html/info edits
}

for n in $sizes; do
  bench_collection "$n"
  dir=$collection
  pages=$(find "$dir/html" -maxdepth 1 -name '*.html' | wc -l)
  echo "== N=$n: $pages pages; warm-up, then $rounds rounds"
  (
    cd "$dir"
    run_round "$n" 0  # the warm-up: fills the cache
    for (( r = 1; r <= rounds; r++ )); do run_round "$n" "$r"; done
    # The system calls, counted apart: tracing slows a run down.
    rm -rf html/info edits/missing-info
    count_calls "$n" harvest-first "$pages" "$druxted" html
    count_calls "$n" harvest "$pages" "$druxted" html
    rm -rf DRUX-ted DRUX-info
    count_calls "$n" conversion-first "$n" "$druxted" players
    count_calls "$n" conversion "$n" "$druxted" players
    ok_status=1 count_calls "$n" check "$n" "$druxcheck" players
    # The runs did the whole job: a TED music file for every tune, an
    # information text for every page.
    teds=$(find DRUX-ted -name '*.ted' | wc -l)
    infos=$(find html/info -name '*.txt' | wc -l)
    if (( teds != n || infos != pages )); then
      echo "run.sh: N=$n: $teds TED music files for $n tunes, $infos information texts for $pages pages" >&2
      failures=$((failures + 1))
    fi
    exit "$failures"
  ) || failures=$((failures + $?))
done
rm -rf "$scratch/copy"

# ------------------------------------------------------------------ report

echo
awk -F'\t' '
  function middle(m, v,    i, j, t) {
    for (i = 2; i <= m; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return (m % 2) ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
  }
  function median(key,    m, i, v) {
    m = count[key]
    for (i = 1; i <= m; i++) v[i] = wall[key, i]
    return middle(m, v)
  }
  # The median over the rounds of the ratio of a run to the copy of the same
  # round: the two ran one after the other, so a slow moment of the machine
  # weighs on both.
  function pair_ratio(key, ckey,    m, i, v) {
    m = count[key] < count[ckey] ? count[key] : count[ckey]
    for (i = 1; i <= m; i++) v[i] = wall[ckey, i] > 0 ? wall[key, i] / wall[ckey, i] : 0
    return middle(m, v)
  }
  FNR == 1 { file++ }
  file == 1 && FNR > 1 { calls[$1 SUBSEP $2] = $4; next }
  file == 2 && FNR > 1 {
    key = $1 SUBSEP $2
    if (!($1 in seen)) { seen[$1] = 1; order[++sizes] = $1 }
    wall[key, ++count[key]] = $4
    if ($7 > rss[key]) rss[key] = $7
    cpu[key] += $5 + $6
  }
  END {
    nmodes = split("harvest harvest-first conversion conversion-first check", modes, " ")
    name["harvest"] = "harvest, re-run"; name["harvest-first"] = "harvest, first run"
    name["conversion"] = "conversion, re-run"; name["conversion-first"] = "conversion, first run"
    name["check"] = "check"
    # Each mode against the plain copy of its input, but the check against
    # the conversion re-run of the same round.
    base["harvest"] = base["harvest-first"] = "cp-harvest"
    base["conversion"] = base["conversion-first"] = "cp-conversion"
    base["check"] = "conversion"
    printf "%7s  %-21s  %8s  %8s  %8s  %6s  %9s  %8s  %9s\n", "N", "mode", "median s", "cpu s", "base s", "ratio", "peak RSS", "us/tune", "calls/one"
    for (s = 1; s <= sizes; s++) {
      n = order[s]
      for (k = 1; k <= nmodes; k++) {
        mode = modes[k]; key = n SUBSEP mode; ckey = n SUBSEP base[mode]
        if (!(key in count)) continue
        t = median(key); c = median(ckey)
        ratio[s, k] = pair_ratio(key, ckey); peak[s, k] = rss[key]; per[s, k] = t / n
        printf "%7d  %-21s  %8.3f  %8.3f  %8.3f  %5.2fx  %5.2f MiB  %8.1f  %9s\n", n, name[mode], t, cpu[key] / count[key], c, ratio[s, k], rss[key] / 1024, t / n * 1e6, (key in calls) ? calls[key] : "n/a"
      }
      printf "%7d  %-21s  %8s  %8s  %8.3f  %6s  %5.2f MiB\n", n, "(cp -r, harvest input)", "", "", median(n SUBSEP "cp-harvest"), "", rss[n SUBSEP "cp-harvest"] / 1024
      printf "%7d  %-21s  %8s  %8s  %8.3f  %6s  %5.2f MiB\n", n, "(cp -r, conv. input)", "", "", median(n SUBSEP "cp-conversion"), "", rss[n SUBSEP "cp-conversion"] / 1024
    }
    print ""
    print "calls/one: system calls per page (harvest) or per tune (conversion, check)"
    print "ratio: the median over the rounds of the run against its base (the plain copy, for the check"
    print "  the conversion re-run) of the same round"
    print "Targets at N=10000: a re-run within 1.5x cp -r, a first run within 2x, the check within 1x the"
    print "  conversion re-run; peak RSS under 4 MiB and flat; time per tune not growing with N;"
    print "  system calls per page at most 14 on a re-run and 18 on a first run, per tune 18 and 22"
    print "  (the check: as the conversion re-run)"
    for (k = 1; k <= nmodes; k++) {
      mode = modes[k]
      line = sprintf("  %-21s", name[mode])
      most = (mode == "harvest" || mode == "conversion") ? 1.5 : (mode == "check") ? 1 : 2
      for (s = 1; s <= sizes; s++) if (order[s] == 10000) line = line sprintf("  %.2fx %s;", ratio[s, k], ratio[s, k] <= most ? "meets" : "MISSES")
      lo = hi = peak[1, k]
      for (s = 2; s <= sizes; s++) { if (peak[s, k] < lo) lo = peak[s, k]; if (peak[s, k] > hi) hi = peak[s, k] }
      line = line sprintf("  RSS %.2f-%.2f MiB %s", lo / 1024, hi / 1024, (hi < 4096 && hi - lo <= 512) ? "meets" : "MISSES")
      limit = (mode == "harvest") ? 14 : (mode == "harvest-first") ? 18 : (mode == "conversion" || mode == "check") ? 18 : 22
      for (s = 1; s <= sizes; s++) if (order[s] == 10000 && ((10000 SUBSEP mode) in calls)) {
        line = line sprintf(";  %s calls %s", calls[10000 SUBSEP mode], calls[10000 SUBSEP mode] <= limit ? "meets" : "MISSES")
      }
      if (sizes > 1) {
        # Growth of the time per tune from the smallest N to the largest, and
        # that of the base (the plain copy over the same input, or for the
        # check the conversion re-run).
        small = order[1]; large = order[sizes]
        growth = per[sizes, k] / per[1, k]
        copy_growth = (median(large SUBSEP base[mode]) / large) / (median(small SUBSEP base[mode]) / small)
        verdict = growth <= 1.25 ? "meets" : growth <= 1.1 * copy_growth ? "meets (grows as its base does)" : "MISSES"
        line = line sprintf(";  us/tune x%.2f from N=%d to %d (base x%.2f) %s", growth, small, large, copy_growth, verdict)
      }
      print line
    }
  }
' "$syscalls" "$results"
echo
if (( quick )); then
  echo "(a quick run proves the script works; its figures say little)"
else
  echo "Measurements: $results"
fi
if (( failures > 0 )); then
  echo "run.sh: $failures command(s) failed" >&2
  exit 1
fi
exit 0
