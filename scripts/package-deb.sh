#!/usr/bin/env bash
# Builds the Debian package dist/dvrfetch_VERSION_amd64.deb: the `deb` preset's build (installed
# to /usr; objects shared with the default build through ccache), packed by CPack with its
# dependencies from dpkg-shlibdeps and the binaries stripped. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh deb
mkdir -p dist
# CPack leaves its package in the build folder; only the new one goes to dist/.
rm -f build/deb/dvrfetch_*.deb
(cd build/deb && cpack -G DEB)
package=$(ls build/deb/dvrfetch_*.deb)
mv -f "$package" dist/
echo "dist/$(basename "$package")"
