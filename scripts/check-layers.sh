#!/usr/bin/env bash
# Checks the layering of the source tree: every #include "..." of a program
# source (tests, benchmarks and fuzz targets aside) names a folder that its
# own folder may use, and no program source is longer than MAX_LINES lines.
# Run by `make test`; prints each breach and exits 1 when there is any.
set -u
cd "$(dirname "$0")/.."
MAX_LINES=${MAX_LINES:-900}

# Each layer and the layers it may include, lowest first. A folder may
# always include itself.
declare -A may=(
  [runtime/base]=""
  [runtime/storage]="runtime/base"
  [runtime/screen]="runtime/base"
  [runtime/print]="runtime/screen runtime/base"
  [data]="runtime/print runtime/screen runtime/storage runtime/base"
  [household]="data runtime/print runtime/screen runtime/storage runtime/base"
  [reference]="household data runtime/print runtime/screen runtime/storage runtime/base"
  [inventory]="reference household data runtime/print runtime/screen runtime/storage runtime/base"
  [reports]="reference household data runtime/print runtime/screen runtime/storage runtime/base"
  [exchange]="household data runtime/print runtime/screen runtime/storage runtime/base"
  [app]="exchange inventory reports reference household data runtime/print runtime/screen runtime/storage runtime/base"
)

bad=0
is_program_source() {
  case "$1" in
    tests/* | bench/* | fuzz/* | *_test.cc | *_test_util.h | *test_fixture.h | *shell_testing.h) return 1 ;;
  esac
  return 0
}

while IFS= read -r file; do
  is_program_source "$file" || continue
  folder=$(dirname "$file")
  if [ -z "${may[$folder]+x}" ]; then
    echo "$file: folder $folder is not a known layer (add it to scripts/check-layers.sh)"
    bad=1
    continue
  fi
  while IFS= read -r inc; do
    target=$(dirname "$inc")
    [ "$target" = "$folder" ] && continue
    case " ${may[$folder]} " in
      *" $target "*) ;;
      *) echo "$file: includes $inc, but $folder may not use $target"; bad=1 ;;
    esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  lines=$(wc -l < "$file")
  if [ "$lines" -gt "$MAX_LINES" ]; then
    echo "$file: $lines lines (at most $MAX_LINES)"
    bad=1
  fi
done < <(git ls-files '*.cc' '*.h' 2>/dev/null || find . -name '*.cc' -o -name '*.h' | sed 's#^\./##')

[ "$bad" -eq 0 ] && echo "layers ok"
exit "$bad"
