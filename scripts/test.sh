#!/usr/bin/env bash
# Sets up, builds and runs every test: once as built in the test configuration,
# once under AddressSanitizer and UndefinedBehaviorSanitizer, and the tests of
# the release form as scripts/run.sh builds it (among them the look-up for
# anything of the test configuration in the release program).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMVO_TEST_HOSTS=ON
cmake --build build/test -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMVO_TEST_HOSTS=ON -DTAMVO_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/asan -j "$jobs"

bash scripts/build-release.sh

status=0
ctest --test-dir build/test --output-on-failure -j "$jobs" || status=1

# GTK and WebKit keep caches for the life of the process; leaks are not ours to judge there.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" || status=1

ctest --test-dir build/release --output-on-failure -j "$jobs" || status=1

# The parsers and the bridge's message decoder, fuzzed for a bounded time.
bash scripts/fuzz.sh || status=1

exit $status
