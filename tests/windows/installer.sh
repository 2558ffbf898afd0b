#!/usr/bin/env bash
# Usage: installer.sh WINE SETUP_EXE
# The installer as an administrator deploys it, silently, in the prefix of
# WINEPREFIX: the programs land in Program Files with the Start-menu entry
# and the uninstaller in Apps & features, the installed console program
# answers --version, and the silent uninstall takes all of it away again but
# leaves each user's own files alone.
set -euo pipefail
wine=$1 setup=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tovrenza'
unix() { winepath -u "$1" 2>/dev/null; }
folder=$(unix 'C:\Program Files\Tovrenza')
entry=$(unix 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')/专利信息上传.lnk
own=$(unix "$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/tovrenza/installer-test-keep
[ ! -e "$folder" ] || fail "$folder is there already: this prefix is not the test's own"
mkdir -p "$(dirname "$own")"
echo kept >"$own"
trap 'rm -f "$own"' EXIT

"$wine" "$setup" /S || fail "the silent install failed ($?)"
for file in tovrenza.exe tovrenza.com upload.ini.example README.zh_CN.txt uninstall.exe; do
  [ -f "$folder/$file" ] || fail "the install left no $file in $folder"
done
[ -f "$entry" ] || fail "no Start-menu entry 专利信息上传"
# reg.exe's output is not UTF-8: the entry is judged by its ASCII values.
registered=$("$wine" reg query "$key" 2>/dev/null | tr -d '\r')
grep -q 'DisplayName' <<<"$registered" && grep -qF 'Tovrenza\uninstall.exe" /S' <<<"$registered" ||
  fail "no silent uninstaller in Apps & features: $registered"
version=$("$wine" "$folder/tovrenza.com" --version | tr -d '\r')
grep -q '^tovrenza [0-9]' <<<"$version" || fail "the installed program does not answer --version: $version"

# The uninstaller runs from a copy of itself and returns at once.
"$wine" "$folder/uninstall.exe" /S || fail "the silent uninstall failed ($?)"
for _ in $(seq 200); do [ ! -e "$folder" ] && break; sleep 0.1; done
[ ! -e "$folder" ] || fail "the uninstall left $folder: $(ls "$folder")"
[ ! -e "$entry" ] || fail "the uninstall left the Start-menu entry"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the uninstall left its entry in Apps & features"
[ "$(cat "$own")" = kept ] || fail "the uninstall touched the user's own files"
echo "PASS"
