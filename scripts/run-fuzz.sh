#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build tree for a while, from the saved
# corpus; new inputs go to the tree's own corpus, crash inputs to
# fuzz/crashes/NAME/ (committed, so that the replay tests run them for
# good). Prints one line of figures per target.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-300}
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "$build" && pwd)  # absolute: the key-stream target changes folder
status=0
: > "$build/fuzz-figures.txt"
for target in data_file_fuzz key_stream_fuzz; do
  corpus="$build/corpus/$target"
  crashes="$root/fuzz/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  log="$build/$target.log"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "$root/fuzz/corpus/$target" > "$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  units=$(ls "$corpus" | wc -l)
  line="$target: ${execs:-0} executions in ${seconds} s, $units new corpus inputs, exit $rc"
  echo "$line" | tee -a "$build/fuzz-figures.txt"
  if [ $rc -ne 0 ]; then
    status=1
    tail -40 "$log"
  fi
done
exit $status
