#!/usr/bin/env bash
# Installs the Debian packages the build (and, with "test", the tests; with "bench", the
# benchmarks; with "fuzz", the libFuzzer targets) need, when missing.
set -euo pipefail

build_pkgs=(cmake g++ make qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
            qt6-l10n-tools qt6-translations-l10n qt6-svg-dev libgl-dev libicu-dev fonts-dejavu-core
            fonts-liberation dpkg-dev file)
test_pkgs=(abiword libreoffice-writer-nogui xvfb xauth xz-utils openbox xdotool x11-utils lintian appstream)
bench_pkgs=(abiword xz-utils hyperfine time)
fuzz_pkgs=(clang libclang-rt-14-dev)

pkgs=("${build_pkgs[@]}")
[ "${1:-}" = test ] && pkgs+=("${test_pkgs[@]}")
[ "${1:-}" = bench ] && pkgs+=("${bench_pkgs[@]}")
[ "${1:-}" = fuzz ] && pkgs+=("${fuzz_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root and sudo is not installed: run $0${1:+ $1} as root." >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
