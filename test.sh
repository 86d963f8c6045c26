#!/usr/bin/env bash
# Builds DRUXted and runs its whole test suite, the release workflow
# (`cmake --workflow --preset release`), after installing the Debian packages
# that the build and the tests need and this machine lacks.
#
#   ./test.sh         install what is missing, then build and test
#   ./test.sh --ci    the same, with what .ci/run needs beyond the tests:
#                     Clang and libFuzzer for the Clang and fuzz builds,
#                     python3, GNU time and strace for the benchmarks
#
# Run as root, it installs the missing packages with apt-get; run as anyone
# else, it prints the apt-get line that installs them and stops. Then npm
# installs the browser tests' playwright-core, at its pinned version, into
# node_modules/. With DRUXTED_WERROR=ON in the environment, compiler
# warnings are errors.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

usage() { sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

ci=0
case "${1:-}" in
  "") ;;
  --ci) ci=1 ;;
  -h|--help) usage; exit 0 ;;
  *) echo "test.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
esac

# Every package the project's builds and tests use, in one place.
# The build: a C++20 compiler, CMake 3.25, Ninja.
packages=(g++ cmake ninja-build)
# The tests: GoogleTest for all of them, nlohmann/json for the CPU check
# against the public test data, the ACME cross-assembler for the test tunes,
# patch and git to apply diffs, tmux to run a program in a terminal, sox
# (soxi) to add up the length of the example's renders, file for the
# Debian package that cpack makes.
packages+=(libgtest-dev nlohmann-json3-dev acme patch git tmux sox file)
# druxplay, built where pkg-config finds SDL2 and libsndfile.
packages+=(pkgconf libsdl2-dev libsndfile1-dev)
# druxsite's engine, built with Emscripten, and the browser tests of its
# page: Debian's Chromium, driven by playwright-core from npm (pinned in
# package.json and package-lock.json, at a version that runs on Debian 12's
# Node.js 18; it downloads no browser). Node.js and npm come from Debian only
# where the machine has none of its own.
packages+=(emscripten chromium)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
if (( ci )); then
  # Clang (the clang preset) with libFuzzer and the sanitizer runtimes (the
  # fuzz preset, fuzz/run.sh); bench/run.sh and bench/play.sh.
  packages+=(clang libclang-rt-14-dev python3 time strace)
fi

if command -v dpkg-query >/dev/null; then
  missing=()
  for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
    [[ "$status" == ii* ]] || missing+=("$package")
  done
  if (( ${#missing[@]} > 0 )); then
    if (( EUID != 0 )); then
      echo "test.sh: these packages are missing: ${missing[*]}" >&2
      echo "Install them, then run ./test.sh again:" >&2
      echo "    sudo apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    echo "== Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
else
  echo "test.sh: no dpkg here, so nothing is installed; the build and the tests need" \
       "the equivalents of Debian's ${packages[*]}" >&2
fi

# playwright-core for the browser tests, at the version the lock file pins.
if [[ ! -f node_modules/playwright-core/package.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  if command -v npm >/dev/null; then
    echo "== npm ci (playwright-core for the browser tests)"
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  else
    echo "test.sh: no npm here, so the browser tests will be skipped" >&2
  fi
fi

echo "== cmake --workflow --preset release"
exec cmake --workflow --preset release
