#!/usr/bin/env bash
# Writes, for help2man's --include, a SUBCOMMANDS section of dvrfetch-cli's manual page: the
# --help of every subcommand, nested ones too, found by walking the program's own help. The page
# is made from the program each build, so it can never fall behind the options.
# Usage: cli-subcommand-pages.sh PROGRAM STATIC_INCLUDE OUTPUT
set -euo pipefail
program=$1
static=$2
output=$3

# The names a --help lists under its "Subcommands:" heading (CLI11 writes it in either case).
subcommands_of() {
  "$program" "$@" --help | awk '
    /^[A-Za-z ]*:$/ { listing = tolower($0) ~ /^subcommands:$/; next }
    listing && /^  [^ -]/ { print $1 }
    /^$/ { listing = 0 }'
}

# The help text as roff that is shown as it is: backslashes escaped, a line starting with a
# dot or a quote not taken for a request, minus signs as minus signs.
as_roff() {
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/-/\\-/g'
}

section() {
  local name=$1
  shift
  printf '.SS "%s"\n.nf\n' "dvrfetch\\-cli ${name//-/\\-}"
  # The usage line names the program as it was started (the build's path): by its name instead.
  "$program" "$@" --help | sed 's|^Usage: [^ ]*dvrfetch-cli|Usage: dvrfetch-cli|' | as_roff
  printf '.fi\n'
  local sub
  for sub in $(subcommands_of "$@"); do
    section "$name $sub" "$@" "$sub"
  done
}

{
  printf '[SUBCOMMANDS]\n'
  printf 'Each subcommand has options of its own, given after its name; the options above come before it.\n'
  for command in $(subcommands_of); do
    section "$command" "$command"
  done
  printf '\n'
  cat "$static"
} >"$output.new"
mv "$output.new" "$output"
