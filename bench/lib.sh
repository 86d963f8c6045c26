# shellcheck shell=bash disable=SC2034  # the variables it sets are for the scripts
# What the benchmark scripts share; each sources it after set -euo pipefail:
#   # shellcheck source=lib.sh
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# It sets repo_dir, bench_dir, bin (the release build's folder), cores,
# cpu_model, gnu_time and the defaults of the options that every script takes
# (quick=0, scratch, seed=1; rounds is the script's own), and gives the
# functions below.

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir="$repo_dir/bench"
bin="$repo_dir/build/release"
bench_script="${BASH_SOURCE[1]}"
bench_name=$(basename "$bench_script")

quick=0
scratch="${DRUX_BENCH_DIR:-/tmp/druxted-bench}"
seed=1

cores=$(nproc)
cpu_model=$(grep -m1 '^model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //' || echo unknown)
gnu_time=/usr/bin/time

# The script's own options beside the shared ones: bench_flags[OPTION]=VARIABLE
# sets VARIABLE to 1, bench_values[OPTION]=VARIABLE sets it to the word after
# the option.
declare -A bench_flags=() bench_values=()

# The script's header comment, its usage.
bench_usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$bench_script"; }

# bench_parse_options "$@": the options every script takes (--quick,
# --rounds R, --scratch DIR, --seed S, -h and --help) and the script's own;
# an unknown one is an error (status 2) with the usage.
bench_parse_options() {
  while (( $# > 0 )); do
    case "$1" in
      --quick) quick=1 ;;
      --rounds) rounds="$2"; shift ;;
      --scratch) scratch="$2"; shift ;;
      --seed) seed="$2"; shift ;;
      -h|--help) bench_usage; exit 0 ;;
      *)
        if [[ -n "$1" && -n "${bench_flags[$1]+set}" ]]; then
          printf -v "${bench_flags[$1]}" 1
        elif [[ -n "$1" && -n "${bench_values[$1]+set}" ]]; then
          printf -v "${bench_values[$1]}" '%s' "$2"
          shift
        else
          echo "$bench_name: unknown argument $1" >&2
          bench_usage >&2
          exit 2
        fi
        ;;
    esac
    shift
  done
}

# bench_throwaway_scratch NAME: a quick run's scratch folder, new, and
# removed when the script ends.
bench_throwaway_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/druxted-$1-quick.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# Makes the scratch folder and names it by its absolute path.
bench_make_scratch() {
  mkdir -p "$scratch"
  scratch=$(cd "$scratch" && pwd)
}

# Stops the script (status 2) where GNU time, which gives the peak memory, is
# missing.
bench_need_gnu_time() {
  [[ -x "$gnu_time" ]] || { echo "$bench_name: GNU time is needed at /usr/bin/time (Debian: apt-get install time)" >&2; exit 2; }
}

# bench_build TARGET...: configures the release build where it is not yet and
# builds the targets: incremental, and a no-op when nothing changed.
bench_build() {
  (
    cd "$repo_dir" || exit
    [[ -f build/release/CMakeCache.txt ]] || cmake --preset release >/dev/null
    cmake --build --preset release --target "$@" >/dev/null
  )
}

# Copies the example collection into the scratch folder and converts it;
# sets example_files to its TED music files.
bench_example_files() {
  rm -rf "$scratch/examples"
  cp -a "$repo_dir/examples/collection/." "$scratch/examples/"
  (cd "$scratch/examples" && "$bin/DRUXted" players >/dev/null)
  mapfile -t example_files < <(find "$scratch/examples/DRUX-ted" -name '*.ted' | sort)
}

# bench_collection N: sets collection to the folder of the benchmark
# collection of N tunes for the seed, below the scratch folder; it is made
# there, or reused while the generator and the seed are unchanged. With
# bench_verbose=1 a note and the generator's report go to standard error;
# otherwise the generator's report is dropped.
bench_collection() {
  local n=$1 stamp
  collection="$scratch/collections/n$n-seed$seed"
  stamp=$({ sha256sum "$bench_dir/make_collection.py" | cut -d' ' -f1; echo "seed $seed"; })
  if [[ -f "$collection.stamp" && "$(cat "$collection.stamp")" == "$stamp" && -d "$collection/players" ]]; then
    return 0
  fi
  rm -rf "$collection" "$collection.stamp"
  mkdir -p "$(dirname "$collection")"
  if (( ${bench_verbose:-0} )); then
    echo "== generating $n tunes in $collection" >&2
    python3 "$bench_dir/make_collection.py" "$n" "$collection" --seed "$seed" >&2
  else
    python3 "$bench_dir/make_collection.py" "$n" "$collection" --seed "$seed" >/dev/null
  fi
  echo "$stamp" >"$collection.stamp"
}
