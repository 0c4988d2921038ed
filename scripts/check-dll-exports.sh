#!/usr/bin/env bash
# Checks that a Windows build of the stand-in SDK library exports exactly the seven operations,
# at the ordinals our loader resolves them by, under plain undecorated names (no "_name" or
# "name@8" of the 32-bit calling conventions).
# Usage: check-dll-exports.sh OBJDUMP DLL
set -euo pipefail
objdump=$1
dll=$2

expected="1 dvr_initialise
6 CLIENT_Logout
22 dvr_query_record_files
32 dvr_download_record_file
33 dvr_stop_download
39 dvr_query_channel_names
74 CLIENT_LoginEx"

# objdump -p prints the ordinal base, one "[index] +base[ordinal]" line per address, and one
# "[index] name" line per name; an ordinal is its index plus the base.
actual=$("$objdump" -p "$dll" | awk '
  /^Ordinal Base/ { base = $3 }
  /^Export Address Table --/ { table = "addresses"; next }
  /^\[Ordinal\/Name Pointer\] Table/ { table = "names"; next }
  /^$/ { table = "" }
  table == "addresses" && /\+base\[/ {
    entry = $0; sub(/.*\+base\[ */, "", entry); sub(/\].*/, "", entry); addresses[entry] = 1 }
  table == "names" && /^\t\[/ {
    index_text = $0; sub(/^\t\[ */, "", index_text); sub(/\].*/, "", index_text)
    names[index_text + base] = $NF }
  END {
    for (ordinal in addresses) print ordinal, (ordinal in names ? names[ordinal] : "(no name)")
    for (ordinal in names) if (!(ordinal in addresses)) print ordinal, names[ordinal], "(name without address)"
  }' | sort -n)

if [ "$actual" != "$expected" ]; then
  echo "$dll: the exports are not the seven operations at their ordinals" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "$dll: exports ordinals 1 6 22 32 33 39 74, undecorated"
