#!/usr/bin/env bash
# Stage: `bash scripts/test-i386.sh` (add `--large` to run the recordings over 4 GB as well).
#
# The 32-bit stage: builds the toolkit-free parts (text, sdk, engine, hosts, ledger, query,
# config, sync, sim, standin, cli) and their tests for 32-bit Linux (i386) with Debian's cross
# compiler and i386 libraries (preset linux-i386), and runs the tests under qemu-i386. In 32 bits
# size_t and long are 32 bits and pointers 4 bytes, as in the x86 Windows program that loads the
# maker's 32-bit library; this machine runs no 32-bit code itself.
#
# Sets up what it needs, idempotently: scripts/setup.sh's i386 part (the i386 architecture in
# dpkg, a system change: apt then also fetches i386 package lists; the packages), and a binfmt_misc entry that hands 32-bit
# x86 programs to qemu-i386, so that the programs the tests start themselves (dvrsim,
# dvrfetch-cli, through posix_spawn or /bin/sh) run too. ctest starts the test programs through
# qemu-i386 directly (the toolchain's emulator setting).
#
# The recordings over 4 GB (LargeRecordingEndToEnd) are left out unless --large is given:
# hashing 4 GB under the emulator takes minutes. The 64-bit build runs them every time.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
large=0
[ "${1:-}" = "--large" ] && large=1

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# The cross compiler, the i386 libraries the build links (SQLite for the ledger, libcrypto for
# SHA-256), GoogleTest's sources and the user-mode emulator: setup.sh's i386 part, which also
# adds the i386 architecture to dpkg (a system change, made once).
bash scripts/setup.sh desktop tests i386

# A 32-bit program that runs here tells whether anything is needed: the i386 C library runs
# as a program and prints its version.
if ! /lib/i386-linux-gnu/libc.so.6 >/dev/null 2>&1; then
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || "${as_root[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ ! -e "$binfmt/qemu-i386" ]; then
    echo "test-i386: handing 32-bit x86 programs to qemu-i386 (binfmt_misc)"
    # The ELF header of a 32-bit x86 executable or shared object; the kernel reads the escapes.
    printf '%s\n' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:' |
      "${as_root[@]}" tee "$binfmt/register" >/dev/null
  fi
  if ! /lib/i386-linux-gnu/libc.so.6 >/dev/null 2>&1; then
    echo "test-i386: 32-bit programs do not run here even through qemu-i386 (binfmt_misc refused?)" >&2
    exit 1
  fi
fi

if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
[ -f build/linux-i386/build.ninja ] || cmake --preset linux-i386
cmake --build --preset linux-i386
echo "test-i386: built in $((SECONDS - started)) s"

# Left out under the emulator, and run by the 64-bit builds:
# - the recordings over 4 GB unless --large is given (hashing them under qemu takes minutes);
# - dvrsim stopped by SIGTERM: under qemu-i386 the signal ended the emulated program instead of
#   reaching its handler (seen as "killed by a signal", not exit 0), which says nothing of the
#   32-bit code.
excluded='DvrsimListensServesAndStopsOnSigterm'
((large)) || excluded+='|LargeRecordingEndToEnd'
exclude=(-E "$excluded")
ctest --preset linux-i386 "${exclude[@]}"
echo "test-i386: the 32-bit stage took $((SECONDS - started)) s"
