#!/usr/bin/env bash
# Installs the Debian packages HINV needs, when any are missing.
#   install-deps.sh run    building and running the program
#   install-deps.sh test   the above, and what the tests need (the default)
#   install-deps.sh fuzz   the above, and the clang tree of `make fuzz`
set -eu
set_name=${1:-test}
# To build and run: the compiler and build tools, and the libraries the
# program links: ncursesw (terminal), OpenSSL libcrypto (owner-string
# verifier, backup checksums), cairo and pango with the DejaVu fonts (the
# PDF report device; FreeType, which each drawing thread opens the font
# with) and qpdf (which joins a long PDF drawn in parts),
# nlohmann-json and libarchive with zstd (export, import, backup and
# restore).
run=(cmake g++ make pkg-config libncurses-dev libssl-dev libcairo2-dev
     libpango1.0-dev libfreetype-dev fonts-dejavu-core libqpdf-dev
     nlohmann-json3-dev libarchive-dev libzstd-dev)
# To test: GoogleTest, tmux for the end-to-end tests, Google Benchmark with
# SQLite for the benchmark's smoke test, poppler's pdfinfo and pdftotext (the
# PDF tests).
test=(libgtest-dev libgmock-dev tmux libbenchmark-dev libsqlite3-dev
      poppler-utils)
# `make fuzz`: clang with libFuzzer.
fuzz=(clang libclang-rt-14-dev)
case "$set_name" in
  run) need=("${run[@]}") ;;
  test) need=("${run[@]}" "${test[@]}") ;;
  fuzz) need=("${run[@]}" "${test[@]}" "${fuzz[@]}") ;;
  *) echo "usage: install-deps.sh [run|test|fuzz]" >&2; exit 2 ;;
esac
missing=()
for p in "${need[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Please install: ${missing[*]}" >&2
  exit 1
fi
