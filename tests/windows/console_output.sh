#!/usr/bin/env bash
# Usage: console_output.sh WINE PROGRAM_FOLDER
# The administrator's commands as cmd runs them: "tovrenza" is the console
# program tovrenza.com of the pair (PATHEXT), whose Chinese shows right in
# wine's own console (a terminal made by script(1)) with code page 936 or
# 65001, goes through a pipe as UTF-8 bytes, and whose exit status cmd sees.
set -euo pipefail
wine=$1 folder=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$folder"
program=tovrenza

# What the console showed, without its cursor and colour sequences. Wine's
# console speaks the terminal's character set, here UTF-8.
console() {
  LANG=C.UTF-8 timeout 60 script -qec "$wine cmd /c '$1'" /dev/null </dev/null |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}

for page in 936 65001; do
  shown=$(console "chcp $page & $program --help")
  grep -q '用法：tovrenza' <<<"$shown" && grep -q '设置文件：%APPDATA%' <<<"$shown" ||
    fail "the console with code page $page did not show the help in Chinese: $(head -c 400 <<<"$shown")"
done

piped=$("$wine" cmd /c "$program --help" </dev/null)
grep -q $'^用法：tovrenza \\[命令\\]\r$' <<<"$piped" || fail "the piped help is not UTF-8 lines ending in CR LF: $(head -c 200 <<<"$piped")"

status=0; "$wine" cmd /c "$program --no-such-option" >/dev/null 2>&1 </dev/null || status=$?
[ "$status" -eq 2 ] || fail "cmd did not get the usage error's exit status 2 (got $status)"
status=0; "$wine" cmd /c "$program --version" >/dev/null 2>&1 </dev/null || status=$?
[ "$status" -eq 0 ] || fail "cmd did not get --version's exit status 0 (got $status)"
echo "PASS"
