#!/usr/bin/env bash
# Builds the fuzz targets with clang for libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each for FUZZ_SECONDS (600 by default), one after another, and
# merges what it found into its committed corpus, tests/fuzz/corpus/<target>, keeping only the
# inputs that add coverage. A failing target leaves its input in <build>/fuzz-work/<target>/.
#   tests/fuzz/run.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-600}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-2}
all=(line_list split_strict word_list_file plain_text replace stream)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVELLA_FUZZ=ON \
    "-DMORVELLA_SANITIZE=fuzzer-no-link;address;undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# The targets that test files write them often: keep those in memory where possible.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
    corpus=tests/fuzz/corpus/$target
    work=$build/fuzz-work/$target
    rm -rf "$work"
    mkdir -p "$work/new" "$work/merged" "$corpus"
    dict=()
    if [ -f "tests/fuzz/$target.dict" ]; then dict=(-dict="tests/fuzz/$target.dict"); fi
    echo "fuzz $target: ${seconds} s"
    start=$(date +%s)
    if ! "$build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=30 -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix="$work/" "$work/new" "$corpus" >"$work/fuzz.log" 2>&1; then
        tail -n 40 "$work/fuzz.log"
        echo "fuzz $target: FAILED after $(($(date +%s) - start)) s; log and input in $work/" >&2
        status=1
        continue
    fi
    ran=$(($(date +%s) - start))
    "$build/fuzz_$target" -merge=1 -max_len=4096 "$work/merged" "$corpus" "$work/new" >"$work/merge.log" 2>&1
    # Too many inputs for the repository: keep one input per new edge, ignoring hit counts.
    if [ "$(find "$work/merged" -type f | wc -l)" -gt 300 ]; then
        rm -rf "$work/merged" && mkdir "$work/merged"
        "$build/fuzz_$target" -merge=1 -use_counters=0 -max_len=4096 "$work/merged" "$corpus" "$work/new" \
            >>"$work/merge.log" 2>&1
    fi
    # Inputs named by hand (the ones that found a fault) stay; the rest is the merged corpus.
    find "$corpus" -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    cp "$work/merged"/* "$corpus"/ 2>/dev/null || true
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
    echo "fuzz $target: clean for $ran s, $runs inputs run; corpus $(find "$corpus" -type f | wc -l) files," \
        "$(find "$corpus" -type f -exec cat {} + | wc -c) bytes"
done
exit $status
