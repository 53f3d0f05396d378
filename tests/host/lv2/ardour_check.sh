#!/usr/bin/env bash
# Runs ardour_check.lua in Ardour's headless Lua session tool, when Ardour is installed;
# exits 77 (skipped) when it is not. Arguments: the plug-in's URI and a scratch folder.
set -euo pipefail
lua="$(command -v ardour8-lua || command -v ardour7-lua || command -v ardour6-lua)" || {
    echo "Ardour is not installed: skipped"
    exit 77
}
rm -rf "$2"
"$lua" "$(dirname "$0")/ardour_check.lua" "$1" "$2"
