#!/usr/bin/env bash
# Builds the web page (scripts/maintainer/web-build.sh) and serves it at
# http://localhost:8000 (or the port given) from this machine only. Ctrl+C stops it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port="${1:-8000}"

bash "$root/scripts/maintainer/web-build.sh"
exec /usr/bin/python3 "$root/scripts/web-serve.py" "${CALVERIN_WEB_BUILD_DIR:-$root/build-web}/site" "$port"
