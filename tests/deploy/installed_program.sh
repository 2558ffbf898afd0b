#!/usr/bin/env bash
# Usage: installed_program.sh BUILD_DIR FTP_SERVER_PY RECORD_FIXTURE
# Installs the build into a scratch root under /usr (as the package lays it
# out) and runs the installed program from there against a real FTP server on
# 127.0.0.1: the commands without Qt and the window from its module,
# --version, --check without settings naming the installed example,
# passing and failing on a wrong password, and
# --resend sending two records, keeping one the server refuses and never
# sending a file that is no record.
set -euo pipefail
build=$1 ftp_server=$2 fixture=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrenza-installed.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

root="$scratch/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$scratch/install.log" || { cat "$scratch/install.log"; fail "install"; }
for file in usr/bin/tovrenza usr/lib/tovrenza/libws2_32.so usr/lib/tovrenza/libtovrenza-window.so \
            usr/share/applications/tovrenza.desktop \
            usr/share/icons/hicolor/48x48/apps/tovrenza.png usr/share/man/man1/tovrenza.1.gz \
            usr/share/man/zh_CN/man1/tovrenza.1.gz \
            usr/share/doc/tovrenza/upload.ini.example; do
  [ -f "$root/$file" ] || fail "$file not installed"
done
[ ! -e "$root/usr/bin/libws2_32.so" ] || fail "the socket library is on PATH's folder"
grep -q '^Name\[zh_CN\]=' "$root/usr/share/applications/tovrenza.desktop" || fail "no Chinese name in the desktop entry"
program="$root/usr/bin/tovrenza"

"$program" --version | grep -Eqx 'tovrenza [0-9]+\.[0-9]+\.[0-9]+(\+git[0-9]+\.[0-9a-f]+)?' || fail "--version"
# The commands start without the window's libraries; the window comes from its module.
! ldd "$program" | grep -q 'libQt6' || fail "the program itself links Qt: $(ldd "$program" | grep libQt6)"
status=0; QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/none" timeout 1 "$program" 2>"$scratch/window.err" || status=$?
[ "$status" -eq 124 ] || { cat "$scratch/window.err"; fail "the installed window did not open ($status)"; }
status=0; "$program" --chek 2>"$scratch/usage" || status=$?
[ "$status" -eq 2 ] && grep -q -- '--chek' "$scratch/usage" || fail "an unknown option exits 2 naming it ($status)"
# The screenshot maker is a development tool of its own, not in the installed program.
status=0; "$program" --screenshot "$scratch/shot.png" 2>"$scratch/usage" || status=$?
[ "$status" -eq 2 ] && [ ! -e "$root/usr/bin/tovrenza-screenshot" ] || fail "--screenshot is the installed program's ($status)"

password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
mkdir -p "$scratch/ftp-root" "$scratch/records" "$scratch/config/tovrenza"
TOVRENZA_FTP_PASSWORD="$password" /usr/bin/python3 "$ftp_server" --root "$scratch/ftp-root" --user demo \
  >"$scratch/ftp.out" 2>"$scratch/ftp.err" &
server_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^PORT //p' "$scratch/ftp.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$scratch/ftp.err" >&2; fail "the FTP server did not start"; }

export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state"
settings() {
  (umask 077; printf '[upload]\nHost=127.0.0.1\nPort=%s\nAccount=demo\nPassword=%s\nRecordDirectory=%s\n' \
    "$port" "$1" "$scratch/records" >"$XDG_CONFIG_HOME/tovrenza/upload.ini")
}

# Without settings the installed program names its example where it lies.
status=0; "$program" --check >"$scratch/missing.out" || status=$?
example=$(sed -n 's/.*请把 \(.*\) 复制到这个位置.*/\1/p' "$scratch/missing.out")
[ "$status" -eq 1 ] && [ "$example" = "$root/usr/share/doc/tovrenza/upload.ini.example" ] && [ -f "$example" ] ||
  { cat "$scratch/missing.out"; fail "the example is not named where it is installed"; }

settings "$password"
"$program" --check >"$scratch/check.out" || { cat "$scratch/check.out"; fail "--check"; }
for part in '> PASS \*\*\*' '^< 230' '^> CWD /' '检查通过'; do
  grep -q "$part" "$scratch/check.out" || { cat "$scratch/check.out"; fail "--check printed no '$part'"; }
done
! grep -qF "$password" "$scratch/check.out" || fail "--check printed the password"

settings "not-the-password"
status=0; "$program" --check >"$scratch/refused.out" || status=$?
[ "$status" -eq 1 ] && grep -q '服务器拒绝登录' "$scratch/refused.out" || { cat "$scratch/refused.out"; fail "a wrong password"; }

# Two records, one the server refuses (a folder of its name is in the way), one note.
record() { iconv -f UTF-8 -t GBK <<<"$1" | tr -d '\n'; }
for patent in 甲装置 乙装置 丙装置; do
  sed "s/$(record 数据采集装置)/$(record "$patent")/" "$fixture" >"$scratch/records/${patent}ljk.txt"
done
mkdir "$scratch/ftp-root/$(record 丙装置ljk.txt)"
echo "not a record" >"$scratch/records/笔记ljk.txt"
settings "$password"
status=0; "$program" --resend >"$scratch/resend.out" || status=$?
cat "$scratch/resend.out"
[ "$status" -eq 1 ] || fail "--resend with a record left exits $status"
[ "$(ls "$scratch/records" | sort | tr '\n' ' ')" = "丙装置ljk.txt 笔记ljk.txt " ] || fail "left: $(ls "$scratch/records")"
for patent in 甲装置 乙装置; do
  cmp -s "$scratch/ftp-root/$(record "${patent}ljk.txt")" \
    <(sed "s/$(record 数据采集装置)/$(record "$patent")/" "$fixture") || fail "$patent not delivered intact"
done
# Without RecordDirectory the installed program keeps records in the user's data folder.
export XDG_DATA_HOME="$scratch/data"
(umask 077; printf '[upload]\nHost=127.0.0.1\nPort=%s\nAccount=demo\nPassword=%s\n' "$port" "$password" \
  >"$XDG_CONFIG_HOME/tovrenza/upload.ini")
"$program" --resend --dry-run >"$scratch/default.out" || { cat "$scratch/default.out"; fail "--resend --dry-run"; }
grep -q "记录文件夹：$XDG_DATA_HOME/tovrenza/records，0 个名为 \*ljk.txt 的文件" "$scratch/default.out" &&
  [ -d "$XDG_DATA_HOME/tovrenza/records" ] || { cat "$scratch/default.out"; fail "the default record folder"; }
echo "installed program: all passed"
