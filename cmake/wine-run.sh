#!/bin/sh
# Runs a Windows program under Wine for CTest. When VELUNAR_WINE_UID is set and we are root,
# the program runs as that user: root ignores the read-only bit, which some tests need.
set -e
if [ -n "${VELUNAR_WINE_UID:-}" ] && [ "$(id -u)" = 0 ]; then
  exec setpriv --reuid="$VELUNAR_WINE_UID" --regid="$VELUNAR_WINE_UID" --clear-groups -- wine "$@"
fi
exec wine "$@"
