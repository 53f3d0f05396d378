#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the tools and the app need.
# Non-interactive and idempotent; run as root or through sudo.
#   setup.sh                everything
#   setup.sh --build-only   what scripts/build.sh needs to build every target, and the
#                           editor's fonts; CI starts its builds on these and installs the
#                           rest beside them (each later step runs setup.sh itself)
set -euo pipefail

build_packages=(
    build-essential cmake pkg-config git ccache
    juce-modules-source libflac-dev
    googletest libgtest-dev libbenchmark-dev
    pybind11-dev python3-pybind11 python3-dev
    lv2-dev liblilv-dev
    # the engine's transform; the saved state's XML reader
    libfftw3-dev libexpat1-dev
    # media files in calverin-render and the Python module's read()
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    # the editor's fonts; their aliases are made once, here
    fonts-liberation2 fonts-dejavu-core fontconfig python3-fonttools
)

test_packages=(
    clang libclang-rt-14-dev clang-format
    xvfb xauth x11-utils imagemagick
    python3-numpy python3-soundfile python3-matplotlib
    # the Python module's tests and the Dask batch recipe
    python3-pytest python3-dask python3-distributed
    # LV2: the schemas' validator, lilv's command-line hosts
    sordi lilv-utils
    # batches across cores and machines
    parallel
    # the renderer's pipe tests: other programs' WAV and FLAC streams
    sox flac
    # the media tests' fixtures (MP3, AAC, Opus, Vorbis, H.264 video) and their references
    ffmpeg
    # the virtual microphone in a PipeWire daemon of the test's own (no session manager)
    pipewire pipewire-bin libpipewire-0.3-modules
)

case "${1:-}" in
    "") packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    --build-only) packages=("${build_packages[@]}") ;;
    *) echo "Usage: setup.sh [--build-only]" >&2; exit 2 ;;
esac

source "$(dirname "$0")/packages.sh"
install_missing_packages "${packages[@]}"

# The editor asks for "Arial" and "Consolas" by name; the framework matches the family
# names inside font files literally, so metric-compatible faces are installed under
# those names.
if [ ! -f /usr/local/share/fonts/calverin/Arial-Bold.ttf ] || [ ! -f /usr/local/share/fonts/calverin/Consolas-Regular.ttf ]; then
    as_root /usr/bin/python3 "$(dirname "$0")/install-font-aliases.py"
fi
