#!/usr/bin/env bash
# Configures and builds the release form in build/release: the build that
# scripts/run.sh starts and that scripts/test.sh tests, with one set of options.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
