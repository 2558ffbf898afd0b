#!/usr/bin/env bash
# Usage: configure_desk.sh TOVRENZA_EXE FTP_SERVER_PY RECORD_GBK
# A desk set up with one tovrenza.exe --configure under wine, its options from
# a deployment script and the password from standard input: the password goes
# into the Credential Manager and into no file, the administrator's comment
# stays, the check passes, and --resend delivers a record.
set -euo pipefail
exe=$1 server_py=$2 fixture=$3
source "$(dirname "$0")/under_wine.sh"

start_server
printf '; the office desk\r\n[upload]\r\nRecordDirectory=%s\r\n' "$records_windows" >"$settings"
out=$(printf '314159\r\n' | run --configure --host 127.0.0.1 --port "$port" --account abc) ||
  fail "--configure failed: $out"
grep -q "^密码已存入Windows 凭据管理器（tovrenza:127.0.0.1:$port:abc）。" <<<"$out" ||
  fail "--configure did not store the password: $out"
grep -q "^密码：取自Windows 凭据管理器" <<<"$out" && grep -q '^检查通过' <<<"$out" ||
  fail "the check after --configure did not pass with the stored password: $out"
! grep -q 314159 <<<"$out" || fail "--configure showed the password: $out"
! grep -q 314159 "$settings" || fail "the password is in the settings file"
grep -q '^; the office desk' "$settings" && grep -q '^Host=127.0.0.1' "$settings" ||
  fail "the settings file is not the administrator's with the values set: $(cat "$settings")"

name="数据采集装置ljk.txt"
cp "$fixture" "$work/records/$name"
out=$(run --resend </dev/null) || fail "--resend failed: $out"
grep -q "^已发送并删除 $name\$" <<<"$out" || fail "--resend did not deliver $name: $out"
cmp "$fixture" "$work/root/$(printf '%s' "$name" | iconv -f UTF-8 -t GBK)" ||
  fail "the server's file is not the record, byte for byte"
echo "PASS"
