#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the screenshots of every window and sheet in both palettes
# (tools/screenshots.sh) and has tools/contrast_check read them all.
#   tools/screenshot-contrast.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath -m "${1:-build}")"
if ! command -v xvfb-run >/dev/null || ! command -v dbus-run-session >/dev/null; then
  echo "SKIP: xvfb-run and dbus-run-session are needed to draw the windows"
  exit 77
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
KELVANE_BUILD_DIR="$build" tools/screenshots.sh "$out" >"$out/screenshots.log" || { cat "$out/screenshots.log"; exit 1; }
if grep -q '^FAILED' "$out/screenshots.log"; then
  cat "$out/screenshots.log"
  exit 1
fi
mapfile -d '' pictures < <(find "$out" -name '*.png' -print0 | sort -z)
echo "${#pictures[@]} screenshots"
[ "${#pictures[@]}" -ge 40 ] || { echo "too few screenshots"; exit 1; }
"$build/tools/contrast_check" "${pictures[@]}"
