# Sourced by scripts/qt-windows.sh (and its test): takes a prebuilt Qt for Windows from an archive
# instead of building it, when the archive is provably the build the script would make.
#
#   take_qt_archive FOLDER NAME PREFIX STAMP PINNED_SUMS
#
# Looks for FOLDER/NAME.tar.xz. It is taken only when its SHA-256 is the one PINNED_SUMS (kept in
# the repository) names for it and the one in NAME.tar.xz.sha256 beside it, it holds nothing but
# plain files and folders below NAME/, and the stamp inside (NAME/dvrfetch-stamp) is STAMP, the
# one the script would write for its own build. Then it is unpacked beside PREFIX and moved into
# place, and the function returns 0. Otherwise it says why on standard error, leaves PREFIX as it
# was and returns 1: the caller builds Qt. Needs a function `say`.

take_qt_archive() {
  local folder=$1 name=$2 prefix=$3 stamp=$4 pinned_sums=$5
  local archive=$folder/$name.tar.xz
  [ -f "$archive" ] || { say "no prebuilt archive $archive"; return 1; }

  local pinned beside actual
  pinned=$(awk -v file="$name.tar.xz" '$2 == file || $2 == "*" file {print $1}' "$pinned_sums" 2>/dev/null | head -n 1)
  [ -n "$pinned" ] || { say "prebuilt $archive refused: $pinned_sums names no SHA-256 for it"; return 1; }
  beside=$(awk '{print $1; exit}' "$archive.sha256" 2>/dev/null || true)
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$actual" != "$pinned" ]; then
    say "prebuilt $archive refused: its SHA-256 is $actual, not the $pinned of $pinned_sums"
    return 1
  fi
  if [ "$beside" != "$actual" ]; then
    say "prebuilt $archive refused: its SHA-256 $actual does not match its .sha256 (${beside:-missing})"
    return 1
  fi

  # Only plain files and folders under NAME/: no links, no devices, no path leaving the folder.
  local listing
  if ! listing=$(tar -tvJf "$archive" 2>/dev/null); then
    say "prebuilt $archive refused: it cannot be read whole (truncated or damaged)"
    return 1
  fi
  local odd
  odd=$(awk -v top="$name/" -v name="$name" '
    { type = substr($1, 1, 1); path = $6
      for (i = 7; i <= NF; i++) path = path " " $i
      if ((type != "-" && type != "d") || index(path, top) != 1 && path != name || path ~ /(^|\/)\.\.(\/|$)/) print path }
  ' <<<"$listing" | head -n 3)
  if [ -n "$odd" ]; then
    say "prebuilt $archive refused: it holds entries other than plain files and folders below $name/: $odd"
    return 1
  fi

  local unpack
  unpack=$(mktemp -d "$(dirname "$prefix")/.unpack-$name.XXXXXX")
  if ! tar -xJf "$archive" -C "$unpack" --no-same-owner --no-same-permissions 2>/dev/null; then
    rm -rf "$unpack"
    say "prebuilt $archive refused: unpacking it failed (truncated or damaged)"
    return 1
  fi
  if [ "$(cat "$unpack/$name/dvrfetch-stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$unpack"
    say "prebuilt $archive refused: the stamp inside is not the one this script writes for its build (other source, compiler or options)"
    return 1
  fi
  rm -rf "$prefix"
  mv "$unpack/$name" "$prefix"
  rm -rf "$unpack"
  say "took the prebuilt $archive (SHA-256 and stamp match) into $prefix"
  return 0
}
