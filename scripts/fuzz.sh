#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) in
# build/fuzz and runs each for a bounded time, all at once. The corpus of each
# target grows in build/fuzz/corpus/<target>, seeded from the source tree.
# Ends with a failure status when any target finds a crash; its input is kept
# in build/fuzz/artifacts/<target>/.
#
#   FUZZ_SECONDS=20 bash scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
build=build/fuzz
targets=(lpstat ioreg dnssd device_uri web_process_message update_manifest update_archive)

mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMVO_FUZZ=ON -DTAMVO_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  cp -n src/printing/fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null || true
  cp -n src/platform/*/fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null || true
  "$build/bin/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" > "$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: no failure in ${seconds}s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $t: FAILED, see $build/$t.log and $build/artifacts/$t/" >&2
    tail -n 30 "$build/$t.log" >&2
    status=1
  fi
done
exit $status
