#!/usr/bin/env bash
# The test command: installs what is missing, builds Quenlow into build/ and runs every test, then
# does the same with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, and runs the
# tests of the code that runs on several threads with ThreadSanitizer in build-tsan/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$jobs"
  (cd "$dir" && ctest --output-on-failure --parallel "$jobs")
}

run_suite build
# The sanitizer build skips the benchmarks: they are measured by hand, in the ordinary build.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DQUENLOW_SANITIZE=ON -DQUENLOW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
# The code that runs on several threads, once more under ThreadSanitizer in build-tsan/: only the
# executables of the tests labelled "threads" are built, and only those tests run.
cmake -S . -B build-tsan -G Ninja -DQUENLOW_TSAN=ON -DQUENLOW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tsan --parallel "$jobs" --target quenlow_thread_tests
(cd build-tsan && ctest --output-on-failure --parallel "$jobs" -L threads)
