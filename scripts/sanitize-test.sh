#!/bin/sh
# Builds the whole project and its tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (Debug, so Qt's and our own assertions are on as well) and runs every test inside a fresh network
# namespace. A sanitizer report ends the process that made it with a failure, so it fails its test and the run.
#   scripts/sanitize-test.sh [ctest arguments...]
set -eu
cd "$(dirname "$0")/.."

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKRV_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize"
cmake --build build-asan --parallel 2

# Child processes the tests start (the simulator, the program, the fake netsh) inherit these.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
scripts/in-netns.sh ctest --test-dir build-asan --parallel 2 --output-on-failure "$@"
