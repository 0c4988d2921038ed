#!/usr/bin/env bash
# Stage: `bash scripts/check-x86-boundary.sh` after the windows-x86 build (checks its
# dvrfetch-cli.exe, and dvrfetch.exe when built), then `bash scripts/check-x86-boundary.sh --self-test`.
#
# Reads the 32-bit Windows programs' machine code (MinGW-w64's objdump) and fails when their
# boundary with the maker's 32-bit library is off in a way that only shows at run time, on a
# user's PC, as a corrupted stack:
#   - every call through the library's table (the seven operations, called from
#     dvr::LibrarySdk, the only code that holds the table) passes the argument bytes the
#     operation takes, 4 per slot, and leaves removing them to the library (standard call);
#   - the progress callback we hand to the library removes its own four arguments (ret $0x10).
# The records' 32-bit layout is pinned by static_asserts in sdk/SdkRecords.h, compiled into the
# same build.
#
# Usage: check-x86-boundary.sh [FILE...]   (default: build/windows-x86/bin/dvrfetch-cli.exe and,
#                                           when built, dvrfetch.exe)
#        check-x86-boundary.sh --self-test  compiles the binding and the callback as they are and
#                                           with planted wrong declarations; the first must pass,
#                                           the second must fail with each planted fault named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
cxx=${CXX_X86:-i686-w64-mingw32-g++-posix}

# The operations as the library exports them: our method that calls it, and its argument slots.
operations=(
  "initialise 2"
  "CLIENT_LoginEx 8"
  "CLIENT_Logout 1"
  "queryChannelNames 5"
  "queryRecordFiles 11"
  "downloadRecordFile 5"
  "stopDownload 1"
)
callback_slots=4

# Prints one line per problem found in FILE's disassembly; prints nothing when all is right.
check_file() {
  local file=$1 expected=
  for entry in "${operations[@]}"; do expected+="${entry% *}=$((${entry#* } * 4)) "; done
  "$objdump" -d -C --no-show-raw-insn "$file" | awk -v expected="$expected" -v callback_bytes=$((callback_slots * 4)) '
    function hexvalue(text,   value, i, digit) {
      text = tolower(text); sub(/^0x/, "", text); value = 0
      for (i = 1; i <= length(text); i++) {
        digit = index("0123456789abcdef", substr(text, i, 1)) - 1
        value = value * 16 + digit
      }
      return value
    }
    # The stack bytes of a thiscall method with these parameters (this goes in ecx): 4 for every
    # integer of 32 bits or less and every pointer; -1 for a type we cannot size here.
    function frame_bytes(params,   depth, i, c, piece, count, total, list) {
      if (params == "" || params == "void") return 0
      depth = 0; piece = ""; count = 0
      for (i = 1; i <= length(params); i++) {
        c = substr(params, i, 1)
        if (c == "(" || c == "<") depth++
        if (c == ")" || c == ">") depth--
        if (c == "," && depth == 0) { list[++count] = piece; piece = "" } else piece = piece c
      }
      list[++count] = piece
      total = 0
      for (i = 1; i <= count; i++) {
        piece = list[i]; gsub(/^ +| +$/, "", piece)
        if (piece ~ /[*&]/) total += 4
        else if (piece ~ /^(unsigned )?(int|short|char|long)$/ || piece == "bool" || piece == "signed char") total += 4
        else if (piece ~ /^(unsigned )?long long$/ || piece == "double") total += 8
        else return -1
      }
      return total
    }
    function finish_function(   bytes, n, i, op, after, line, pushes, j) {
      if (current == "") return
      if (current == "callback") {
        if (rets == 0) problems[++np] = "the progress callback " callback_name " has no ret"
        else if (bad_ret != "") problems[++np] = "the progress callback " callback_name " ends with \"" bad_ret "\", not \"ret $0x" sprintf("%x", callback_bytes) "\": it must remove its " callback_bytes " argument bytes itself"
        else report[++nr] = "progress callback " callback_name ": every ret removes its " callback_bytes " argument bytes"
        found_callback = 1
        current = ""; return
      }
      op = current; bytes = want[op]; seen[op] = 1
      if (ntransfers != 1) {
        problems[++np] = op ": " ntransfers " indirect calls through a register, expected the one call of the library operation"
        current = ""; return
      }
      if (mnemonic[tindex] ~ /^jmp/) {
        # A tail jump: the library pops what our method was handed, and that is only allowed
        # when the two agree (the compiler never jumps to a callee of another convention).
        if (own_frame != bytes)
          problems[++np] = op ": jumps to the library with a " own_frame "-byte argument frame, the operation takes " bytes
        else report[++nr] = op ": tail jump, " bytes " argument bytes left to the library"
        current = ""; return
      }
      # After a call, the first instruction that moves the stack pointer tells who removed the
      # arguments: "sub $N,%esp" re-reserves the N bytes the library took away; an "add" (or no
      # adjustment before the next push) means the caller removes them.
      after = ""
      for (i = tindex + 1; i <= nbody; i++) {
        if (operands[i] ~ /,%esp$/ || mnemonic[i] ~ /^(push|pop|call|ret|leave|jmp)/) { after = mnemonic[i] " " operands[i]; break }
      }
      if (after ~ /sub +\$0x[0-9a-f]+,%esp/) {
        n = after; sub(/.*sub +\$/, "", n); sub(/,.*/, "", n); n = hexvalue(n)
        if (n != bytes) problems[++np] = op ": the library removes " n " argument bytes, the operation takes " bytes
        else report[++nr] = op ": call, " bytes " argument bytes removed by the library"
      } else if (after ~ /add +\$0x[0-9a-f]+,%esp/ || after ~ /lea +0x[0-9a-f]+\(%esp\),%esp/) {
        problems[++np] = op ": the caller removes the arguments after the call (" after "): not the standard call"
      } else {
        # Arguments pushed one by one: count the pushes since the last stack adjustment.
        pushes = 0
        for (j = tindex - 1; j >= 1; j--) {
          if (mnemonic[j] ~ /^push/) pushes++
          else if (mnemonic[j] ~ /^call/ || (mnemonic[j] ~ /^(sub|add)/ && operands[j] ~ /,%esp$/)) break
        }
        if (pushes * 4 != bytes) problems[++np] = op ": " pushes * 4 " argument bytes pushed, the operation takes " bytes " (after the call: " after ")"
        else report[++nr] = op ": call, " bytes " argument bytes pushed and removed by the library"
      }
      current = ""
    }
    BEGIN {
      n = split(expected, pairs, " ")
      for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); want[kv[1]] = kv[2] }
    }
    /^[0-9a-f]+ <.*>:$/ {
      finish_function()
      label = $0; sub(/^[0-9a-f]+ </, "", label); sub(/>:$/, "", label)
      nbody = 0; ntransfers = 0; tindex = 0; rets = 0; bad_ret = ""
      if (label ~ /dvrfetchProgressCallback/ && label !~ /\.cold/) { current = "callback"; callback_name = label; next }
      if (match(label, /^dvr::LibrarySdk::[A-Za-z_]+\(/)) {
        op = substr(label, 18, RLENGTH - 18)
        if (op in want && label !~ /\.cold/ && label !~ /\[clone/) {
          current = op
          params = substr(label, RLENGTH + 1); sub(/\)[^)]*$/, "", params)
          own_frame = frame_bytes(params)
          next
        }
      }
      next
    }
    /^$/ { finish_function(); next }
    # "  ea1:\tret    $0x10": the address, the mnemonic (after a lock prefix), its operands.
    current != "" && /^ +[0-9a-f]+:/ {
      nbody++
      first = 2
      if ($2 == "lock" || $2 ~ /^rep/) first = 3
      mnemonic[nbody] = $first
      operands[nbody] = $(first + 1)
      if (current == "callback") {
        if ($first ~ /^ret/) {
          rets++
          r = ($(first + 1) == "") ? "ret" : "ret " $(first + 1)
          if (r != "ret $0x" sprintf("%x", callback_bytes)) bad_ret = r
        }
      } else if ($first ~ /^(call|jmp)/ && $(first + 1) ~ /^\*(0x[0-9a-f]+)?\(%e[a-z][a-z]/) {
        ntransfers++; tindex = nbody
      }
    }
    END {
      finish_function()
      for (op in want) if (!(op in seen)) problems[++np] = op ": dvr::LibrarySdk::" op " not found (a stripped binary, or the binding moved)"
      if (!found_callback) problems[++np] = "the progress callback dvrfetchProgressCallback not found"
      for (i = 1; i <= nr; i++) print "ok: " report[i] > "/dev/stderr"
      for (i = 1; i <= np; i++) print problems[i]
    }'
}

# Checks FILE; returns non-zero with the problems on stderr when any.
check_and_report() {
  local file=$1 problems log
  log=$(mktemp "${TMPDIR:-/tmp}/dvrfetch-x86-boundary.XXXXXX")
  problems=$(check_file "$file" 2>"$log") || true
  if [ -n "$problems" ]; then
    echo "check-x86-boundary: $file:" >&2
    sed 's/^/  /' <<<"$problems" >&2
    rm -f "$log"
    return 1
  fi
  sed "s|^|check-x86-boundary: $(basename "$file"): |" "$log"
  rm -f "$log"
  echo "check-x86-boundary: $file: the seven library calls and the progress callback keep the standard call"
}

# Compiles the binding (sdk/LibrarySdk.cpp) and the callback (DOWNLOAD_SESSION_CPP) for 32-bit
# Windows as the windows-x86 preset does, headers of INCLUDE (planted copies) first, and joins
# them into FOLDER/boundary.o, as a program holds them.
compile_boundary() {
  local folder=$1 include=$2 download_session=$3
  shift 3
  mkdir -p "$folder"
  local flags=(-std=c++20 -O2 -DNDEBUG -D_WIN32_WINNT=0x0601 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -DUNICODE -D_UNICODE
    "$@" -I"$include" -I"$root")
  "$cxx" "${flags[@]}" -c "$root/sdk/LibrarySdk.cpp" -o "$folder/LibrarySdk.o"
  (cd "$root/engine" && "$cxx" "${flags[@]}" -c "$download_session" -o "$folder/DownloadSession.o")
  i686-w64-mingw32-ld -r -o "$folder/boundary.o" "$folder/LibrarySdk.o" "$folder/DownloadSession.o"
}

self_test() {
  local work output expected failed=0
  work=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-x86-boundary.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  echo "check-x86-boundary: self-test: the binding as it is"
  mkdir -p "$work/clean-include"
  compile_boundary "$work/clean" "$work/clean-include" "$root/engine/DownloadSession.cpp"
  if ! check_and_report "$work/clean/boundary.o"; then
    echo "check-x86-boundary: self-test: the unchanged binding did not pass" >&2
    return 1
  fi

  # Planted: the logout operation declared with the caller-cleans convention, the channel-name
  # query's buffer size widened to 64 bits, and the progress callback defined without the
  # standard call. The compile-time checks in sdk/SdkExports.h would refuse the first two, so
  # the planted copy goes without them: what slips past them must still be caught here.
  echo "check-x86-boundary: self-test: planted wrong declarations"
  mkdir -p "$work/planted-include/sdk" "$work/planted-include/engine"
  sed -e 's/typedef std::int32_t(DVRSDK_CALL\* DvrLogoutFn)/typedef std::int32_t(__cdecl* DvrLogoutFn)/' \
      -e '/^typedef std::int32_t(DVRSDK_CALL\* DvrChannelNamesFn)/,/;$/s/std::int32_t bufferBytes/std::int64_t bufferBytes/' \
      -e '/^#if defined(_WIN32) \&\& !defined(_WIN64)$/,/^#endif$/d' \
      "$root/sdk/SdkExports.h" >"$work/planted-include/sdk/SdkExports.h"
  local callback='s/void DVRSDK_CALL dvrfetchProgressCallback/void DVRFETCH_PLANTED_CALL dvrfetchProgressCallback/'
  sed -e "$callback" "$root/engine/ProgressCallback.h" >"$work/planted-include/engine/ProgressCallback.h"
  sed -e "$callback" "$root/engine/DownloadSession.h" >"$work/planted-include/engine/DownloadSession.h"
  sed -e "$callback" "$root/engine/DownloadSession.cpp" >"$work/DownloadSession.cpp"
  local original planted
  for original in sdk/SdkExports.h engine/ProgressCallback.h engine/DownloadSession.h; do
    if cmp -s "$root/$original" "$work/planted-include/$original"; then
      echo "check-x86-boundary: self-test: nothing planted in $original (its declarations changed?)" >&2
      return 1
    fi
  done
  compile_boundary "$work/planted" "$work/planted-include" "$work/DownloadSession.cpp" -DDVRFETCH_PLANTED_CALL=__cdecl
  if output=$(check_and_report "$work/planted/boundary.o" 2>&1); then
    echo "$output"
    echo "check-x86-boundary: self-test: the planted wrong declarations passed the check" >&2
    return 1
  fi
  echo "$output"
  for expected in "CLIENT_Logout: the caller removes the arguments" \
    "queryChannelNames: the library removes 24 argument bytes, the operation takes 20" \
    "the progress callback dvrfetchProgressCallback ends with \"ret\""; do
    if ! grep -qF "$expected" <<<"$output"; then
      echo "check-x86-boundary: self-test: the check did not name the planted fault \"$expected\"" >&2
      failed=1
    fi
  done
  ((failed == 0)) || return 1
  echo "check-x86-boundary: self-test: passed (the binding as it is passes; each planted fault is named)"
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit
fi

files=("$@")
if ((${#files[@]} == 0)); then
  bin=$root/build/windows-x86/bin
  [ -f "$bin/dvrfetch-cli.exe" ] || {
    echo "check-x86-boundary: $bin/dvrfetch-cli.exe is missing: build the windows-x86 preset first" >&2
    exit 1
  }
  files=("$bin/dvrfetch-cli.exe")
  [ -f "$bin/dvrfetch.exe" ] && files+=("$bin/dvrfetch.exe")
fi
status=0
for file in "${files[@]}"; do
  check_and_report "$file" || status=1
done
exit $status
