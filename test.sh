#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the tests in build/; the Debian packages built
# with debhelper (the two programs alone, in build/package/) and checked (scripts/package,
# scripts/check-package); the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, where any finding fails them;
# then every fuzz target for FUZZ_SECONDS seconds (default 20; 0 leaves the fuzzing out).
# Extra arguments go to both ctest runs.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/build"
(cd "$top/build" && ctest --output-on-failure -j"$(nproc)" "$@")
"$top/scripts/package" >/dev/null
"$top/scripts/check-package"
"$top/scripts/build" build-asan -DNOCTARIS_SANITIZE=ON
(cd "$top/build-asan" && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" "$@")
seconds=${FUZZ_SECONDS:-20}
[ "$seconds" -eq 0 ] || "$top/scripts/fuzz" -t "$seconds"
