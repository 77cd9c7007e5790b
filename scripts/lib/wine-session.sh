# Sourced by the scripts: one Xvfb display, one private Wine prefix per build
# tree and one warm wineserver for a whole run. wine_session_stop stops only
# what wine_session_start started.

wine_session_start() {
  local prefix="$1"
  export WINEPREFIX="$prefix"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  export WINEARCH=win64
  unset WINESERVER

  # A display number nobody uses.
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  WINE_SESSION_XVFB_PID=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$WINE_SESSION_XVFB_PID" 2>/dev/null || { echo "Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done

  if [ ! -f "$prefix/system.reg" ]; then
    echo "wine: creating the prefix $prefix"
    mkdir -p "$prefix"
    wineboot --init >/dev/null 2>&1
    wineserver -w
    # No window manager here: unmanaged windows hide at once.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    # A crashing program ends instead of waiting in the debugger.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p
  WINE_SESSION_SERVER_STARTED=1
}

wine_session_stop() {
  if [ -n "${WINE_SESSION_SERVER_STARTED:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    WINE_SESSION_SERVER_STARTED=
  fi
  if [ -n "${WINE_SESSION_XVFB_PID:-}" ]; then
    kill "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
    wait "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
    WINE_SESSION_XVFB_PID=
  fi
}
