#!/usr/bin/env bash
# Export and import against the bulk load of the same items: the demo
# household of N items (bulk loaded), then hinv export to JSON and CSV and
# hinv import of each into an empty folder, each timed on its own, with its
# peak memory. The goal: export and import each within 2 x the bulk load.
#   bench/exchange_figures.sh [N] [HINV]   (default 1000000 and build/hinv)
set -eu
n=${1:-1000000}
hinv=${2:-build/hinv}
work=$(mktemp -d "${TMPDIR:-/tmp}/hinv-exchange-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command; prints "seconds peak-kilobytes".
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  cat "$work/time"
}

read -r load load_mem < <(measure "$hinv" demo "$n" "$work/home")
printf '%-22s %10s %8s %12s\n' "step ($n items)" seconds "x load" "peak MB"
row() {
  printf '%-22s %10.2f %8.2f %12.0f\n' "$1" "$2" \
    "$(echo "$2 / ($load + 0.0001)" | bc -l)" "$(echo "$3 / 1024" | bc -l)"
}
row "bulk load (demo)" "$load" "$load_mem"
for kind in json csv; do
  read -r t m < <(measure "$hinv" export "$work/home.$kind" "$work/home")
  row "export $kind" "$t" "$m"
  read -r t m < <(measure "$hinv" import "$work/home.$kind" "$work/in-$kind")
  row "import $kind" "$t" "$m"
done
