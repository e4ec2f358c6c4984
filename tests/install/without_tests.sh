#!/usr/bin/env bash
# tests/install/without_tests.sh SOURCE - the program alone configures and builds on a
# machine without GoogleTest, Google Benchmark and Qt Test: their packages are hidden
# from CMake. That they are hidden for real is shown first: with the tests on, the same
# configuration must fail.
set -uo pipefail
source=$1
work=$(mktemp -d /tmp/nokkura-without-tests.XXXXXX)
trap 'rm -rf "$work"' EXIT
hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON)

if cmake -S "$source" -B "$work/with" -G Ninja "${hide[@]}" >"$work/with.log" 2>&1; then
  echo "without_tests: FAILED: with the tests on and their packages hidden, configuring succeeded" >&2
  exit 1
fi
if ! cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF "${hide[@]}" \
  >"$work/configure.log" 2>&1; then
  echo "without_tests: FAILED: configuring with BUILD_TESTING=OFF:" >&2
  cat "$work/configure.log" >&2
  exit 1
fi
if ! cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1; then
  echo "without_tests: FAILED: building with BUILD_TESTING=OFF:" >&2
  tail -n 40 "$work/build.log" >&2
  exit 1
fi
[ -x "$work/build/nokkura" ] || { echo "without_tests: FAILED: no program was built" >&2; exit 1; }
if grep -q 'warning:' "$work/build.log"; then
  echo "without_tests: FAILED: the build warns:" >&2
  grep -A3 'warning:' "$work/build.log" >&2
  exit 1
fi
echo "without_tests: the program alone configured and built without the test tools"
