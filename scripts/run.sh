#!/usr/bin/env bash
# Builds the editor (and nothing else: no tests, no benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh listron
exec build/bin/listron
