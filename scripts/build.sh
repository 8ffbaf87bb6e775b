#!/bin/sh
# Configures and builds into build/ (warnings are errors). Extra arguments go to the CMake configure step.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_WARNINGS_AS_ERRORS=ON "$@"
cmake --build build --parallel 2
