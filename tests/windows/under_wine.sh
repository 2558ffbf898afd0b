# Sourced by the Windows program's tests: tovrenza.exe under wine (the prefix
# in WINEPREFIX) against pyftpdlib on 127.0.0.1. Needs exe and server_py set;
# sets work, and settings (the program's settings file on the Linux side).
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrenza-windows-XXXXXX")
server_pid=""
settings=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  [ -n "$settings" ] && rm -f "$settings"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The server's account has its own root: the client's "CWD /" lands there.
# Args: extra options of ftp_server.py. Sets port and server_pid.
start_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work/root" && mkdir -p "$work/root"
  rm -f "$work/server.out"
  TOVRENZA_FTP_PASSWORD=314159 /usr/bin/python3 "$server_py" --root "$work/root" --user abc "$@" \
    >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 200); do
    grep -q '^PORT ' "$work/server.out" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || fail "the FTP server did not start: $(cat "$work/server.err")"
    sleep 0.05
  done
  port=$(sed -n 's/^PORT //p' "$work/server.out")
  [ -n "$port" ] || fail "the FTP server did not say its port"
}

run() { wine "$exe" "$@" 2>&1 | tr -d '\r'; }

# Where the program looks for its settings: the first line of --check says.
settings_windows=$( (run --check </dev/null || true) | sed -n "1s/^设置文件：//p")
[ -n "$settings_windows" ] || fail "--check named no settings file"
settings=$(winepath -u "$settings_windows" 2>/dev/null)
[ ! -e "$settings" ] || fail "$settings is there already: this prefix is not the test's own"
mkdir -p "$(dirname "$settings")" "$work/records"
records_windows=$(winepath -w "$work/records" 2>/dev/null)
