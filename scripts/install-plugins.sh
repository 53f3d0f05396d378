#!/usr/bin/env bash
# Builds the plug-ins if needed and installs them for the current user: the VST3 module
# into ~/.vst3 and the LV2 bundle into ~/.lv2, replacing earlier copies.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
fi

cmake --build "$build" --parallel "$jobs" --target Calverin_VST3 Calverin_LV2
config="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
artefacts="$build/Calverin_artefacts/${config:-Release}"

install_bundle() {
    local bundle="$1" folder="$2"
    mkdir -p "$folder"
    rm -rf "${folder:?}/$(basename "$bundle")"
    cp -R "$bundle" "$folder/"
    echo "installed $folder/$(basename "$bundle")"
}

install_bundle "$artefacts/VST3/Calverin.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Calverin.lv2" "$HOME/.lv2"
