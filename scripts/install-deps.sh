#!/usr/bin/env bash
# Installs the Debian packages HINV needs to build and test, when any are missing.
set -eu
# To build and run: the compiler, curses, libcrypto, cairo and pango with the
# DejaVu fonts (the PDF report device).
need=(cmake g++ make pkg-config libncurses-dev libssl-dev libcairo2-dev
      libpango1.0-dev fonts-dejavu-core)
# To test and measure: GoogleTest, Google Benchmark, SQLite, tmux, clang with
# libFuzzer, poppler's pdfinfo and pdftotext (the PDF tests).
need+=(libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev tmux clang
       libclang-rt-14-dev poppler-utils)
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
