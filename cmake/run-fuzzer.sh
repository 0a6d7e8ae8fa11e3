#!/bin/sh
# Runs a libFuzzer binary for a bounded time:
#   run-fuzzer.sh <fuzzer> <seed corpus> <default seconds>
# CORVANE_FUZZ_SECONDS overrides the time. New inputs go to a work corpus in
# the test's temporary folder, so the seed corpus in the source tree stays as
# committed; crash inputs land there too and are named in the output.
set -e
fuzzer=$1
seeds=$2
seconds=${CORVANE_FUZZ_SECONDS:-$3}
work="$TMPDIR/corpus"
mkdir -p "$work" "$TMPDIR/artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$TMPDIR/artifacts/" "$work" "$seeds"
