#!/usr/bin/env bash
# Builds and runs the RTF benchmark, then times `listron-rtf text` against AbiWord's conversion to
# text on the 49 MB LibreOffice document (whole processes: hyperfine for time, GNU time for memory).
#   bench/run.sh [BUILD_DIR]        (default build/; the shared bench data is in ../shared)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shared=${LISTRON_SHARED_DIR:-$(pwd)/../shared}
runs=${RUNS:-5}

scripts/deps.sh bench
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target bench_rtf listron-rtf --parallel "${JOBS:-8}"

data="$build/bench-data"
mkdir -p "$data"
files=()
for xz in "$shared"/bench-data/*.rtf.xz; do
  [ -e "$xz" ] || continue
  rtf="$data/$(basename "${xz%.xz}")"
  [ -f "$rtf" ] || xz -dc "$xz" > "$rtf"
  files+=("$rtf")
done
[ ${#files[@]} -gt 0 ] || echo "No bench data in $shared/bench-data: generated documents only."

export QT_QPA_PLATFORM=offscreen
"$build/bench/bench_rtf" --runs "$runs" "${files[@]}"

big="$data/doc50m.rtf"
[ -f "$big" ] || exit 0
tool="$(cd "$build/bin" && pwd)/listron-rtf"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
echo
echo "== listron-rtf text vs abiword --to=txt on $(basename "$big") ($(du -h "$big" | cut -f1))"
hyperfine --warmup 1 --runs 3 --export-markdown "$build/bench-doc50m.md" \
  -n listron-rtf "$tool text '$big' > /dev/null" \
  -n abiword "HOME='$home' abiword --to=txt -o '$home/out.txt' '$big'"
for cmd in "$tool text $big" "abiword --to=txt -o $home/out.txt $big"; do
  echo "-- $cmd"
  HOME="$home" /usr/bin/time -v $cmd 2>&1 >/dev/null | grep -E 'Elapsed|Maximum resident'
done
