#!/usr/bin/env bash
# Usage: resend_record.sh TOVRENZA_EXE FTP_SERVER_PY RECORD_GBK
# tovrenza.exe under wine (the prefix in WINEPREFIX) against pyftpdlib on
# 127.0.0.1: --check passes, --resend delivers a record with a Chinese name
# byte for byte under its GBK name and deletes it, and a server that refuses
# the upload leaves the record as it was.
set -euo pipefail
exe=$1 server_py=$2 fixture=$3
source "$(dirname "$0")/under_wine.sh"

start_server
# Written as an administrator would: CR LF, and readable by its owner only
# (wine reads the access list from the file's mode).
printf '[upload]\r\nHost=127.0.0.1\r\nPort=%s\r\nAccount=abc\r\nPassword=314159\r\nCodePage=GBK\r\nRecordDirectory=%s\r\n' \
  "$port" "$records_windows" >"$settings"
chmod 600 "$settings"

out=$(run --check) || fail "--check failed: $out"
grep -q '^检查通过' <<<"$out" || fail "--check did not pass: $out"
grep -q 'PASS \*\*\*' <<<"$out" || fail "--check did not mask the password: $out"
! grep -q 314159 <<<"$out" || fail "--check showed the password: $out"

name="数据采集装置ljk.txt"
name_gbk=$(printf '%s' "$name" | iconv -f UTF-8 -t GBK)
cp "$fixture" "$work/records/$name"
out=$(run --resend) || fail "--resend failed: $out"
grep -q "^已发送并删除 $name\$" <<<"$out" || fail "--resend did not deliver $name: $out"
cmp "$fixture" "$work/root/$name_gbk" || fail "the server's file is not the record, byte for byte"
[ ! -e "$work/records/$name" ] || fail "the delivered record is still there"

# A server that takes files only in /incoming refuses the record in "/".
start_server --upload-folder incoming
sed -i "s/^Port=.*\r\$/Port=$port\r/" "$settings"
cp "$fixture" "$work/records/$name"
if out=$(run --resend); then fail "--resend passed though the server refused: $out"; fi
grep -q "^保留 $name：" <<<"$out" || fail "--resend did not say it kept $name: $out"
cmp "$fixture" "$work/records/$name" || fail "the refused record was changed"
[ -z "$(ls -A "$work/root/incoming")" ] || fail "something arrived at the refusing server"

# A usage error exits 2.
status=0; out=$(run --window) || status=$?
[ "$status" -eq 2 ] && grep -q '不认识的选项“--window”' <<<"$out" || fail "an unknown option was not refused ($status): $out"
echo "PASS"
