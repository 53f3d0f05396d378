#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the tools and the app need.
# Non-interactive and idempotent; run as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git ccache
    juce-modules-source libflac-dev
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    xvfb xauth x11-utils imagemagick
    fonts-liberation2 fonts-dejavu-core fontconfig python3-fonttools
    python3-numpy python3-soundfile python3-matplotlib
    # the Python module, its tests and the Dask batch recipe
    pybind11-dev python3-pybind11 python3-dev python3-pytest python3-dask python3-distributed
    # LV2: the schemas and their validator, lilv's command-line hosts and library
    lv2-dev sordi lilv-utils liblilv-dev
    # batches across cores and machines
    parallel
    # the renderer's pipe tests: other programs' WAV and FLAC streams
    sox flac
    # the engine's transform
    libfftw3-dev
)

source "$(dirname "$0")/packages.sh"
install_missing_packages "${packages[@]}"

# The editor asks for "Arial" and "Consolas" by name; the framework matches the family
# names inside font files literally, so metric-compatible faces are installed under
# those names.
if [ ! -f /usr/local/share/fonts/calverin/Arial-Bold.ttf ] || [ ! -f /usr/local/share/fonts/calverin/Consolas-Regular.ttf ]; then
    as_root /usr/bin/python3 "$(dirname "$0")/install-font-aliases.py"
fi
