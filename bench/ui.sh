#!/usr/bin/env bash
# Builds and runs the editor-window benchmark (bench_ui) on the shared documents and on generated
# long lines: on the offscreen platform, then on a private X server, where the primary selection
# and (with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) the accessibility bridge take part.
#   bench/ui.sh [BUILD_DIR]        (default build/; RUNS=N runs per figure, default 3;
#                                   LINES_ONLY=1: the long paragraphs alone, offscreen;
#                                   MIXED_ONLY=1: the generated tables, lists and pictures alone;
#                                   TABLE_ONLY=1: the generated table alone, of TABLE_ROWS rows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shared=${LISTRON_SHARED_DIR:-$(pwd)/../shared}
runs=${RUNS:-3}

scripts/deps.sh test
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target bench_ui --parallel "${JOBS:-8}"

data="$build/bench-data"
mkdir -p "$data"
files=()
for name in doc1m doc10m doc50m; do
  xz="$shared/bench-data/$name.rtf.xz"
  [ -e "$xz" ] || continue
  [ -f "$data/$name.rtf" ] || xz -dc "$xz" > "$data/$name.rtf"
  files+=("$data/$name.rtf")
done
[ ${#files[@]} -gt 0 ] || echo "No bench data in $shared/bench-data: long lines only."

bench=$(cd "$build/bench" && pwd)/bench_ui
if [ "${LINES_ONLY:-0}" = 1 ]; then
  QT_QPA_PLATFORM=offscreen exec "$bench" --runs "$runs" --lines-only
fi
if [ "${TABLE_ONLY:-0}" = 1 ]; then
  QT_QPA_PLATFORM=offscreen exec "$bench" --runs "$runs" --table-only "${TABLE_ROWS:-10000}"
fi
if [ "${MIXED_ONLY:-0}" = 1 ]; then
  QT_QPA_PLATFORM=offscreen exec "$bench" --runs "$runs" --mixed-only
fi
QT_QPA_PLATFORM=offscreen "$bench" --runs "$runs" "${files[@]}"

big="$data/doc50m.rtf"
if [ -f "$big" ] && command -v xvfb-run > /dev/null && command -v dbus-run-session > /dev/null; then
  for a11y in 0 1; do
    echo
    echo "-- on X (xcb), accessibility bridge $([ $a11y = 1 ] && echo on: QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 || echo off)"
    # The accessibility bus is started first, as a desktop session starts it; Qt's bridge
    # only joins a bus that is running.
    xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- sh -c '
      dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null
      [ "$0" = 1 ] && export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
      QT_QPA_PLATFORM=xcb exec "$1" --runs "$2" --no-lines "$3"' \
      "$a11y" "$bench" "$runs" "$big"
  done
else
  echo "No Xvfb (package xvfb) or no doc50m: the X figures are left out."
fi
