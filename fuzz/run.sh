#!/usr/bin/env bash
# Builds the fuzz targets for libFuzzer with clang++ (with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz through the preset "fuzz" (FUZZ_CXX
# names another clang++), and runs each for FUZZ_SECONDS seconds (default 60),
# starting from its seed corpus. Fails on any finding:
# a crash, a failed invariant, a sanitizer report, a leak, a timeout or
# running out of memory. The input that failed is left under
# build/fuzz/findings/<target>/; copy it into fuzz/corpus/<target>/ so that
# the corpus replay test keeps it.
#
# Needs clang++ and libFuzzer (Debian: clang libclang-rt-14-dev; ./test.sh --ci
# installs them).
#
#   fuzz/run.sh                  all targets
#   FUZZ_SECONDS=600 fuzz/run.sh page_fuzz
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/fuzz"
seconds="${FUZZ_SECONDS:-60}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(page_fuzz lookup_fuzz tune_fuzz ted_fuzz play_fuzz); fi

configure=(cmake --preset fuzz)
if [ -n "${FUZZ_CXX:-}" ]; then configure+=(-DCMAKE_CXX_COMPILER="$FUZZ_CXX"); fi
(
  cd "$repo"
  "${configure[@]}" >/dev/null
  cmake --build --preset fuzz --target "${targets[@]}"
)

status=0
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  echo "== $target: ${seconds}s"
  if ! ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}" \
       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
       "$build/fuzz/$target" "$work" "$repo/fuzz/corpus/$target" \
         -max_total_time="$seconds" -max_len=200000 -timeout=20 -rss_limit_mb=2048 \
         -artifact_prefix="$findings/" -print_final_stats=1 \
         >"$build/$target.log" 2>&1; then
    echo "!! $target found a problem; the input is in $findings/, the log in $build/$target.log"
    tail -n 40 "$build/$target.log"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$build/$target.log" || true
  fi
done
exit $status
