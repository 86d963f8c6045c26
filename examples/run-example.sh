#!/usr/bin/env bash
# Runs DRUXted over the example collection in a scratch copy, build/example/
# of the source tree: first the page harvest, then the conversion of the
# player folder, then druxsite, which writes the collection's web site into
# site/ there where its engine was built. The scratch copy is made afresh on every run (what was in it
# goes); the example itself is never written to. Every example of the README
# and the manual pages runs in that copy.
set -euo pipefail

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
druxted="$repo_dir/build/programs/DRUXted"
druxsite="$repo_dir/build/programs/druxsite"

# Only the programs, in a build folder of their own: no tests, fuzz targets or
# benchmarks, so a C++ compiler, CMake and Ninja are all it needs, and the
# test build is left as it is. Configured once; the build is incremental and
# cheap when nothing changed.
(
  cd "$repo_dir"
  if [[ ! -f build/programs/CMakeCache.txt ]]; then
    cmake --preset programs
  fi
  cmake --build --preset programs
)

scratch="$repo_dir/build/example"
rm -rf "$scratch"
mkdir -p "$scratch"
cp -a "$repo_dir/examples/collection/." "$scratch/"
# Where it is, as seen from where the script was started.
shown=$scratch
if [[ "$scratch" == "$PWD"/* ]]; then shown=${scratch#"$PWD"/}; fi
cd "$scratch"

worst=0
run() {
  local program=$1
  shift
  echo "== ${program##*/} $*"
  local status=0
  "$program" "$@" || status=$?
  if (( status != 0 )); then
    echo "== ${program##*/} $* ended with status $status"
    if (( status > worst )); then worst=$status; fi
  fi
  return 0
}
run "$druxted" html
run "$druxted" players
# The site plays its tunes with druxsite's engine, which is built only where
# Emscripten is: without it there is no site to look at.
engine="$(dirname "$(readlink -f "$druxsite")")/engine/druxsite-engine.wasm"
if [[ -f "$engine" ]]; then
  run "$druxsite" --title "DRUXted example collection" site
fi

echo
echo "TED music files: $shown/DRUX-ted/"
echo "Notes texts:     $shown/DRUX-info/"
if [[ -f "$engine" ]]; then
  echo "Web site:        $shown/site/"
  echo "    view it with: cd $shown/site && python3 -m http.server 8000"
  echo "    then open http://localhost:8000/ in a browser"
else
  echo "Web site:        not written: druxsite's engine needs Emscripten (Debian: emscripten)"
fi
exit "$worst"
