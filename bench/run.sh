#!/usr/bin/env bash
# Benchmarks morvella-batch against cp, sed, perl and sd; prints one table and writes bench/results.md.
# Usage: bench/run.sh BUILD_DIR [--only KEY,KEY] [--quick]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: bench/run.sh BUILD_DIR [--only KEY,KEY] [--quick]}"
shift
batch="$build/morvella-batch"
work="$here/work"

for tool in hyperfine perl sed sd python3 /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench: $tool is missing; run: scripts/install-deps.sh bench" >&2
        exit 1
    fi
done
if [ ! -x "$batch" ]; then
    echo "bench: $batch not found; build it first (make bench does)" >&2
    exit 1
fi

python3 "$here/make_corpus.py" --work "$work"

# The window: a word list of 100,000 pairs loaded and shown, and a quick-search keystroke over
# 100,000 lines, measured through the real window offscreen by the window's own benchmark program.
# Without that program the table says "window benchmark: not available yet".
window_bench="$build/morvella-window-bench"
# The window's replacement run in Xvfb, timed against morvella-batch on the same files.
window_run_bench="$build/morvella-window-run-bench"
# The floor for many small files: each copied to a new name and renamed over itself, in one process.
copy_floor="$build/morvella-copy-floor"

python3 "$here/bench.py" "$batch" --work "$work" --out "$here/results.md" --window-bench "$window_bench" \
    --window-run-bench "$window_run_bench" --copy-floor "$copy_floor" "$@"
