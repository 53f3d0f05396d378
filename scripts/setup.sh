#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the tools and the app need.
# Non-interactive and idempotent; run as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source libflac-dev
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth x11-utils imagemagick
    fonts-liberation2 fonts-dejavu-core fontconfig python3-fonttools
    python3-numpy python3-soundfile python3-matplotlib
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The editor asks for "Arial" and "Consolas" by name; the framework matches the family
# names inside font files literally, so metric-compatible faces are installed under
# those names.
if [ ! -f /usr/local/share/fonts/calverin/Arial-Bold.ttf ] || [ ! -f /usr/local/share/fonts/calverin/Consolas-Regular.ttf ]; then
    as_root /usr/bin/python3 "$(dirname "$0")/install-font-aliases.py"
fi
