#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang, ASan and UBSan into build-fuzz/ and runs each for SECONDS
# (default 60) inside a network namespace of its own, from the committed seed corpus (fuzz/corpus/<target>;
# what a run adds goes to build-fuzz/corpus/<target>). Any crash, sanitizer report, leak, time-out or stuck
# input fails the run; the input that caused it is kept as build-fuzz/artifacts/<target>-*.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_firmware_image fuzz_replies fuzz_debug_log fuzz_typed_text}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKRV_FUZZ=ON -DKRV_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --parallel 2 --target krv_fuzzers

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TMPDIR="$root/build-fuzz/tmp" # the targets' scratch files
mkdir -p build-fuzz/artifacts build-fuzz/logs "$TMPDIR"

failed=""
for target in $targets; do
    mkdir -p "build-fuzz/corpus/$target"
    log="build-fuzz/logs/$target.log"
    dict=""
    [ -f "fuzz/$target.dict" ] && dict="-dict=fuzz/$target.dict"
    # shellcheck disable=SC2086
    if scripts/in-netns.sh "build-fuzz/fuzz/$target" $dict -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
        "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
        summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
        echo "fuzz: $target passed: ${summary:-(no summary, see $log)}"
    else
        echo "fuzz: $target FAILED; the end of $log:" >&2
        tail -n 60 "$log" >&2
        failed="$failed $target"
    fi
done
rm -rf "$TMPDIR"

if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed (inputs in build-fuzz/artifacts/)" >&2
    exit 1
fi
