#!/usr/bin/env bash
# The standalone app's --help and --version (what its manual page is made from) print and
# exit at once, without an X display, a window or an audio device.
#   standalone_command_line.sh STANDALONE_APP VERSION
set -euo pipefail
app="$1"
version="$2"

help="$(env -u DISPLAY timeout 20 "$app" --help)"
grep -q '^Usage: calverin \[OPTION\]' <<< "$help" || { echo "unexpected --help: $help"; exit 1; }
grep -q -- '--version' <<< "$help" || { echo "--help does not list --version"; exit 1; }

[ "$(env -u DISPLAY timeout 20 "$app" --version)" = "calverin $version" ] || { echo "unexpected --version"; exit 1; }
[ "$(env -u DISPLAY timeout 20 "$app" -h)" = "$help" ] || { echo "-h differs from --help"; exit 1; }
echo "--help and --version answer without a display"
