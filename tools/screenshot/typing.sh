#!/usr/bin/env bash
# Usage (inside xvfb-run and dbus-run-session): typing.sh fcitx5|ibus BIN CONFIG PICTURE
# Starts the input-method framework with its pinyin engine, opens the window
# (its settings in CONFIG/tovrenza), types as a clerk would without touching
# the input method: ZL202610123456.7 into 专利号, "shuju" and Space (the
# first candidate, 数据) into 专利名称; saves the screen to PICTURE, then
# presses 上传 with Return and closes the result box.
set -euo pipefail
framework=$1 bin=$2 config=$3 picture=$4
export XDG_CONFIG_HOME=$config HOME=$config GSETTINGS_BACKEND=memory
case "$framework" in
  fcitx5)
    mkdir -p "$config/fcitx5"
    printf '%s\n' '[Groups/0]' 'Name=Default' 'Default Layout=us' 'DefaultIM=pinyin' '' \
      '[Groups/0/Items/0]' 'Name=keyboard-us' 'Layout=' '' '[Groups/0/Items/1]' 'Name=pinyin' 'Layout=' '' \
      '[GroupOrder]' '0=Default' >"$config/fcitx5/profile"
    fcitx5 -d --disable=notificationitem,kimpanel >"$config/framework.log" 2>&1
    export QT_IM_MODULE=fcitx ;;
  ibus)
    ibus-daemon --daemonize --xim --panel=disable >"$config/framework.log" 2>&1
    export QT_IM_MODULE=ibus ;;
esac
sleep 3   # the framework up and its engines loaded
"$bin/tovrenza" >"$config/window.log" 2>&1 &
window=$!
trap 'kill $window 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  id=$(xdotool search --name TovrenzaV1.2 2>/dev/null | head -n 1) && [ -n "$id" ] && break
  sleep 0.2
done
xdotool windowfocus --sync "$id"
sleep 1
keys() { for _ in $(seq "$2"); do xdotool key "$1"; sleep 0.1; done; sleep 0.8; }
keys Tab 9                                  # from the button to 专利号
xdotool type --delay 80 'ZL202610123456.7'
keys shift+Tab 4                            # to 专利名称
xdotool type --delay 120 'shuju'
sleep 0.8
xdotool key space
sleep 0.8
"$bin/tovrenza-screenshot" screen "$picture"
keys shift+Tab 5                            # to 上传
xdotool key Return
sleep 3
xdotool key Return                          # the result box
sleep 1
