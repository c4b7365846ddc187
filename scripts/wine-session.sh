# Sourced by test.sh --windows: a private Wine prefix for the Windows build
# and one persistent wineserver for every Wine process of the run.
#   wine_session_start <folder>   prefix in <folder>/wine-prefix, server started
#   wine_session_stop             stops the server
# Wine's own messages are off, and its debugger is disabled so that a test
# program that crashes fails instead of ending with exit code 0.

wine_session_start() {
  local folder="$1"
  WINE_LOADER="$(dpkg -L wine64 | grep '/wine64$' | head -n 1)"
  WINE_SERVER="$(dirname "$WINE_LOADER")/wineserver"
  export WINE_LOADER WINE_SERVER
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winedbg.exe=d"
  # The server needs the prefix folder; wineboot fills an empty one.
  mkdir -p "$folder/wine-prefix"
  export WINEPREFIX="$(cd "$folder/wine-prefix" && pwd)"
  # Wine's services keep pipes open; with the server's standard streams on
  # /dev/null nothing that ctest waits on stays open.
  "$WINE_SERVER" -p </dev/null >/dev/null 2>&1
  "$WINE_LOADER" wineboot --init </dev/null >/dev/null 2>&1
}

wine_session_stop() {
  if [ -n "${WINE_SERVER:-}" ] && [ -n "${WINEPREFIX:-}" ]; then
    "$WINE_SERVER" -k </dev/null >/dev/null 2>&1 || true
  fi
}
