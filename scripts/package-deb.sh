#!/usr/bin/env bash
# Builds the Debian package dist/dvrfetch_VERSION_amd64.deb: the `deb` preset's build (installed
# to /usr), compiled and linked with Debian's own flags as dpkg-buildflags gives them with every
# hardening feature on (stack protector, fortified functions, PIE, full RELRO with BIND_NOW:
# these programs parse what the network sends), packed by CPack with its dependencies from
# dpkg-shlibdeps and the binaries stripped. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh desktop packaging >/dev/null

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cppflags=$(flags CPPFLAGS)
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
# Configured every time, so a change of Debian's flags (or of this list) reaches the build; an
# unchanged configuration rebuilds nothing.
cmake --preset deb \
  -DCMAKE_C_FLAGS="$cppflags $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
bash scripts/build.sh deb
mkdir -p dist
# CPack leaves its package in the build folder; only the new one goes to dist/.
rm -f build/deb/dvrfetch_*.deb
(cd build/deb && cpack -G DEB)
package=$(ls build/deb/dvrfetch_*.deb)
mv -f "$package" dist/
echo "dist/$(basename "$package")"
