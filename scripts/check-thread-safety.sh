#!/usr/bin/env bash
# Compiles the engine and both front ends with clang's thread-safety analysis as an error: a
# read or write of the engine's shared state without the lock that guards it (TaskLock, the
# file-end queue's mutex) stops the build. Compiles only; the tests run in the other builds.
# The default build's ctest proves that the analysis catches an unguarded access.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/threadsafety/build.ninja ]; then
  cmake --preset threadsafety
fi
cmake --build --preset threadsafety
echo "thread-safety analysis: the engine and its front ends compile clean"
