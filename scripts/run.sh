#!/usr/bin/env bash
# Installs what is missing, builds, and starts the dock against the simulated
# Mac in $VARNET_MAC_ROOT (default ~/.local/share/varnet/mac). Without a
# display it starts Xvfb with a compositor (so the translucent bar is
# translucent), shows the simulated Mac's desktop picture behind the dock and
# writes a screenshot to build/screenshot.png.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages
build_all

export VARNET_MAC_ROOT="${VARNET_MAC_ROOT:-$HOME/.local/share/varnet/mac}"
echo "Simulated Mac: $VARNET_MAC_ROOT"

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 99 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  echo "No display was set: started Xvfb on $DISPLAY"
  "$BUILD/bin/varnet" "$@" &
  APP_PID=$!
  # The desktop picture is the one the simulated Mac answers for the main
  # screen; the running dock tells where it is.
  for _ in $(seq 1 50); do "$BUILD/bin/varnet-sim" ping >/dev/null 2>&1 && break; sleep 0.1; done
  PICTURE=$("$BUILD/bin/varnet-sim" desktop-picture 2>/dev/null | sed -n 's/.*"path": *"\([^"]*\)".*/\1/p' || true)
  if [ -n "$PICTURE" ] && [ -f "$PICTURE" ]; then
    hsetroot -fill "$PICTURE" >/dev/null 2>&1 || true
  fi
  # Started once the picture is set: it reads the root's picture only then.
  xcompmgr >/dev/null 2>&1 &
  COMPOSITOR_PID=$!
  trap 'kill $APP_PID $COMPOSITOR_PID $XVFB_PID 2>/dev/null || true' EXIT
  sleep "${VARNET_SCREENSHOT_DELAY:-3}"
  import -window root "$BUILD/screenshot.png" && echo "Screenshot: $BUILD/screenshot.png"
  if kill -0 "$APP_PID" 2>/dev/null; then
    echo "varnet is running on $DISPLAY (pid $APP_PID); Ctrl-C stops it."
    trap 'kill $APP_PID 2>/dev/null; wait $APP_PID 2>/dev/null; kill $COMPOSITOR_PID $XVFB_PID 2>/dev/null || true' EXIT INT TERM
    wait "$APP_PID"
  else
    wait "$APP_PID"
  fi
else
  exec "$BUILD/bin/varnet" "$@"
fi
