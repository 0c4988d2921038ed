#!/usr/bin/env bash
# Sets up, builds and starts the desktop program in demo mode: an embedded simulated DVR on
# loopback and a demo folder whose host list already holds it. Extra arguments go to dvrfetch.
# Only what building and running the programs needs is installed and built: no tests, nothing
# of the Windows side.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default --programs
exec build/default/bin/dvrfetch --demo "$@"
