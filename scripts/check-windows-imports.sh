#!/usr/bin/env bash
# Checks that a Windows folder we ship runs on a Windows with nothing else installed: every DLL
# that one of its .exe or .dll files imports is either shipped in the folder (beside the
# programs, where Windows looks first) or a part of Windows itself. Prints each file's imports.
# Usage: check-windows-imports.sh OBJDUMP FOLDER
set -euo pipefail
objdump=$1
folder=$2

# DLLs every Windows 10 has (Qt 6 itself needs Windows 10). Compared without case.
system_dlls="advapi32 authz bcrypt comctl32 comdlg32 crypt32 d3d9 d3d11 d3d12 dwmapi dwrite dxgi gdi32
imm32 iphlpapi kernel32 mpr msvcrt mswsock netapi32 ntdll ole32 oleacc oleaut32 rpcrt4 setupapi
shcore shell32 shlwapi user32 userenv uxtheme version winmm ws2_32 wtsapi32"
is_system_dll() {
  local name=${1,,}
  name=${name%.dll}
  # The API sets (api-ms-win-…) are names Windows resolves itself, to its own DLLs.
  [[ $name == api-ms-win-* ]] && return 0
  [[ " $(echo $system_dlls) " == *" $name "* ]]
}

shipped=" "
while IFS= read -r -d '' file; do
  shipped+="$(basename "${file,,}") "
done < <(find "$folder" -maxdepth 1 -type f -iname '*.dll' -print0)

checked=0
failed=0
while IFS= read -r -d '' file; do
  imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  missing=()
  for dll in $imports; do
    if [[ $shipped == *" ${dll,,} "* ]] || is_system_dll "$dll"; then
      continue
    fi
    missing+=("$dll")
  done
  relative=${file#"$folder"/}
  echo "$relative: $(echo $imports)"
  if ((${#missing[@]})); then
    echo "check-windows-imports: $relative imports ${missing[*]}, neither shipped in $folder nor part of Windows" >&2
    failed=$((failed + 1))
  fi
  checked=$((checked + 1))
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)

if ((checked == 0)); then
  echo "check-windows-imports: no .exe or .dll in $folder" >&2
  exit 1
fi
if ((failed)); then
  exit 1
fi
echo "check-windows-imports: $checked files in $folder import only what is shipped or part of Windows"
