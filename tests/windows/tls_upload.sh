#!/usr/bin/env bash
# Usage: tls_upload.sh TOVRENZA_EXE FTP_SERVER_PY RECORD_GBK
# tovrenza.exe under wine against pyftpdlib requiring explicit TLS, with the
# run's certificates: --check names the protocol and the certificate's
# fingerprint, --resend delivers the record encrypted in active and passive
# mode, and the certificates Linux refuses are refused in the same words,
# before the account and the password are sent.
set -euo pipefail
exe=$1 server_py=$2 fixture=$3
certificates_py=$(dirname "$server_py")/tls_certificates.py
source "$(dirname "$0")/under_wine.sh"

# Written as an administrator would: CR LF, and readable by its owner only
# (wine reads the access list from the file's mode). Args: further lines.
write_settings() {
  {
    printf '[upload]\r\nHost=127.0.0.1\r\nPort=%s\r\nAccount=abc\r\nPassword=314159\r\nCodePage=GBK\r\n' "$port"
    printf 'RecordDirectory=%s\r\n' "$records_windows"
    for line in "$@"; do printf '%s\r\n' "$line"; done
  } >"$settings"
  chmod 600 "$settings"
}

mkdir -p "$work/tls"
/usr/bin/python3 "$certificates_py" "$work/tls" >"$work/tls/sha256"
sha256_of() { sed -n "s/^$1 //p" "$work/tls/sha256"; }
grouped() { sed 's/../&:/g; s/:$//' <<<"$1"; }
ca_windows=$(winepath -w "$work/tls/ca.pem" 2>/dev/null)
serve_with() { start_server --tls-cert "$work/tls/$1.pem" --tls-key "$work/tls/$1.key"; }

serve_with good
write_settings Security=tls "CAFile=$ca_windows"
out=$(run --check) || fail "--check over TLS failed: $out"
grep -q "^连接已加密：TLS 1\.[23]，服务器证书的指纹（SHA-256）$(grouped "$(sha256_of good)")\$" <<<"$out" ||
  fail "--check did not name the protocol and the fingerprint: $out"
grep -q '^检查通过' <<<"$out" || fail "--check over TLS did not pass: $out"

name="数据采集装置ljk.txt"
name_gbk=$(printf '%s' "$name" | iconv -f UTF-8 -t GBK)
for passive in false true; do
  serve_with good
  write_settings Security=tls "CAFile=$ca_windows" "Passive=$passive"
  cp "$fixture" "$work/records/$name"
  out=$(run --resend) || fail "--resend over TLS (Passive=$passive) failed: $out"
  grep -q "^已发送并删除 $name\$" <<<"$out" || fail "--resend over TLS did not deliver $name: $out"
  cmp "$fixture" "$work/root/$name_gbk" || fail "the server's file is not the record (Passive=$passive)"
done

# What is refused, with the words the Linux build uses (FailureCause.cpp).
refused() {
  local certificate=$1 said=$2
  shift 2
  serve_with "$certificate"
  write_settings Security=tls "$@"
  if out=$(run --check); then fail "--check took the $certificate certificate: $out"; fi
  grep -q "$said" <<<"$out" || fail "the $certificate certificate: not \"$said\" in: $out"
  grep -q '账号和密码没有发送' <<<"$out" || fail "the $certificate certificate: the sign-in not said unsent: $out"
  grep -q "指纹（SHA-256）$(grouped "$(sha256_of "$certificate")")" <<<"$out" ||
    fail "the $certificate certificate: its fingerprint not named: $out"
  ! grep -q '> USER' <<<"$out" || fail "the $certificate certificate: USER was sent: $out"
}
refused self-signed '的证书不受信任' "CAFile=$ca_windows"
refused good '的证书不受信任'   # the run's CA is not the system's
refused expired '服务器的证书已经过期' "CAFile=$ca_windows"
refused wrong-name '服务器的证书不是发给“127.0.0.1”的' "CAFile=$ca_windows"
refused good '指纹与设置中的 CertificateSha256 不一致' "CertificateSha256=$(printf 'a%.0s' $(seq 64))"
echo "PASS"
