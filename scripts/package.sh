#!/usr/bin/env bash
# Makes the release files in dist/ (or $CALVERIN_DIST_DIR), for whoever publishes a release:
#   calverin_<version>-1_amd64.deb          the Debian 12 package
#   calverin-<version>-windows-x64.zip      the Windows VST3 bundle, LICENSE and INSTALL.txt
#   SHA256SUMS
# Builds only the release targets it needs, reusing build/ (or $CALVERIN_BUILD_DIR) and
# build-win/ (or $CALVERIN_WINDOWS_BUILD_DIR) when they exist. --deb-only leaves the
# Windows zip out. Installs the Debian packages it needs; run as root or through sudo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
windows_build="${CALVERIN_WINDOWS_BUILD_DIR:-$root/build-win}"
dist="${CALVERIN_DIST_DIR:-$root/dist}"
packaging="$root/packaging"
with_windows=1

case "${1:-}" in
    --deb-only) with_windows=0 ;;
    "") ;;
    *) echo "Usage: package.sh [--deb-only]" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh"
source "$root/scripts/packages.sh"
install_missing_packages dpkg-dev help2man desktop-file-utils lintian zip gzip

version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "error: no version in project() of CMakeLists.txt" >&2; exit 1; }
debian_version="$version-1"

build_linux() {
    CALVERIN_BUILD_DIR="$build" bash "$root/scripts/build.sh" \
        --target Calverin_VST3 --target Calverin_LV2 --target Calverin_Standalone \
        --target calverin-render --target calverin-icon

    # The Python module is packaged when this checkout has it.
    if grep -q '/calverin_python\.dir$' "$build/CMakeFiles/TargetDirectories.txt"; then
        cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" --target calverin_python
    fi
}

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

# Writes a packaging template with the build's identity settings filled in.
fill_template() {
    sed -e "s|@MAINTAINER@|$maintainer|g" -e "s|@HOMEPAGE@|$homepage|g" \
        -e "s|@MAKER@|$maker|g" -e "s|@VERSION@|$version|g" "$1"
}

# Strips as Debian's debhelper does: debugging symbols and the compiler's notes go, the
# dynamic symbols the hosts look up stay.
strip_elf() {
    strip --remove-section=.comment --remove-section=.note "$@"
}

stage_programs() {
    local artefacts="$build/Calverin_artefacts/Release"
    install -d "$stage/usr/bin" "$stage/usr/lib/vst3" "$stage/usr/lib/lv2"
    cp -r "$artefacts/VST3/Calverin.vst3" "$stage/usr/lib/vst3/"
    cp -r "$artefacts/LV2/Calverin.lv2" "$stage/usr/lib/lv2/"
    install -m 755 "$build/tools/calverin-render" "$stage/usr/bin/calverin-render"
    install -m 755 "$artefacts/Standalone/Calverin" "$stage/usr/bin/calverin"

    strip_elf --strip-unneeded "$stage/usr/lib/vst3/Calverin.vst3/Contents/x86_64-linux/Calverin.so" \
        "$stage/usr/lib/lv2/Calverin.lv2/"*.so
    strip_elf "$stage/usr/bin/calverin-render" "$stage/usr/bin/calverin"
}

stage_python_module() {
    local module
    [ -d "$build/python" ] || return 0
    module="$(find "$build/python" -maxdepth 1 -name 'calverin.cpython-*.so' | head -n 1)"
    [ -n "$module" ] || return 0

    install -d "$stage/usr/lib/python3/dist-packages"
    install -m 644 "$module" "$stage/usr/lib/python3/dist-packages/"
    [ ! -f "$build/python/calverin.pyi" ] || install -m 644 "$build/python/calverin.pyi" "$stage/usr/lib/python3/dist-packages/"
    strip_elf --strip-unneeded "$stage/usr/lib/python3/dist-packages/$(basename "$module")"

    # The module's ABI tag (cpython-311-...) names the one Python version that loads it.
    local abi major minor
    abi="$(basename "$module" | sed -n 's/^calverin\.cpython-\([0-9]*\)-.*/\1/p')"
    major="${abi:0:1}" minor="${abi:1}"
    echo "python3:Depends=python3 (>= $major.$minor~), python3 (<< $major.$((minor + 1)))" >> "$work/debian/substvars"
}

stage_desktop_entry() {
    install -d "$stage/usr/share/applications"
    install -m 644 "$packaging/debian/calverin.desktop" "$stage/usr/share/applications/"
    desktop-file-validate "$stage/usr/share/applications/calverin.desktop"
    "$build/tools/calverin-icon" "$stage/usr/share/icons/hicolor"
}

# The manual pages come from the programs' own --help and --version, with the examples and
# cross-references of packaging/debian/*.h2m. The renderer's help names this machine's
# core count as the default of --jobs; the page says "one per core" alone.
stage_manual_pages() {
    local man="$stage/usr/share/man/man1"
    install -d "$man"
    help2man --no-info --name "remove room reverberation from audio files" \
        --include "$packaging/debian/calverin-render.h2m" "$stage/usr/bin/calverin-render" \
        | sed 's/one per core, here [0-9]*)/one per core)/' > "$man/calverin-render.1"
    help2man --no-info --name "real-time de-reverberation effect on the audio device" \
        --include "$packaging/debian/calverin.h2m" "$stage/usr/bin/calverin" > "$man/calverin.1"
    gzip -9n "$man/calverin-render.1" "$man/calverin.1"
}

stage_documents() {
    local doc="$stage/usr/share/doc/calverin"
    install -d "$doc" "$stage/usr/share/lintian/overrides"
    fill_template "$packaging/debian/copyright.in" > "$doc/copyright"
    gzip -9n < "$work/debian/changelog" > "$doc/changelog.Debian.gz"
    gzip -9n < "$root/README.md" > "$doc/README.md.gz"
    install -m 644 "$packaging/debian/lintian-overrides" "$stage/usr/share/lintian/overrides/calverin"
}

# The control file: the dependencies from dpkg-shlibdeps over every binary, the rest from
# packaging/debian/control.in (with the X libraries the framework opens at run time, which
# no linker records) and the changelog.
write_control() {
    local binaries
    install -d "$stage/DEBIAN" # dpkg-shlibdeps finds the package's root by it
    mapfile -t binaries < <(cd "$work" && find debian/calverin/usr -type f \( -name '*.so' -o -path '*/usr/bin/*' \))
    (cd "$work" && dpkg-shlibdeps -Tdebian/substvars "${binaries[@]}")
    grep -q '^python3:Depends=' "$work/debian/substvars" || echo "python3:Depends=" >> "$work/debian/substvars"
    (cd "$work" && dpkg-gencontrol -pcalverin -v"$debian_version" -Tdebian/substvars -P"$stage")
    (cd "$stage" && find usr -type f -exec md5sum {} + | sort -k 2) > "$stage/DEBIAN/md5sums"
}

make_deb() {
    work="$build/package"
    stage="$work/debian/calverin"
    rm -rf "$work"
    install -d "$stage"

    fill_template "$packaging/debian/control.in" > "$work/debian/control"
    fill_template "$packaging/debian/changelog.in" > "$work/debian/changelog"
    local changelog_version
    changelog_version="$(dpkg-parsechangelog -l "$work/debian/changelog" -S Version)"
    if [ "$changelog_version" != "$debian_version" ]; then
        echo "error: packaging/debian/changelog.in is at $changelog_version, the project at $version:" \
             "add an entry for $debian_version" >&2
        exit 1
    fi
    : > "$work/debian/substvars"

    stage_programs
    stage_python_module
    stage_desktop_entry
    stage_manual_pages
    stage_documents
    find "$stage" -type d -exec chmod 755 {} +
    find "$stage" -type f ! -path '*/usr/bin/*' -exec chmod 644 {} +
    write_control

    dpkg-deb --root-owner-group -Zxz --build "$stage" "$dist/calverin_${debian_version}_amd64.deb"
}

make_windows_zip() {
    local bundle="$windows_build/Calverin_artefacts/Release/VST3/Calverin.vst3"
    local zip_stage="$build/package-windows"
    local zip="$dist/calverin-$version-windows-x64.zip"
    # An existing cross build keeps the dependencies it was made with.
    local deps="${CALVERIN_WINDOWS_DEPS_DIR:-}"
    if [ -z "$deps" ] && [ -f "$windows_build/CMakeCache.txt" ]; then
        deps="$(sed -n 's|^CALVERIN_WINDOWS_DEPS:PATH=\(.*\)/prefix$|\1|p' "$windows_build/CMakeCache.txt")"
    fi
    CALVERIN_WINDOWS_BUILD_DIR="$windows_build" CALVERIN_WINDOWS_DEPS_DIR="${deps:-$root/build-win-deps}" \
        bash "$root/scripts/maintainer/windows-build.sh"

    rm -rf "$zip_stage"
    install -d "$zip_stage"
    cp -r "$bundle" "$zip_stage/"
    cp "$root/LICENSE" "$zip_stage/LICENSE"
    fill_template "$packaging/windows/INSTALL.txt" | sed 's/$/\r/' > "$zip_stage/INSTALL.txt"
    (cd "$zip_stage" && zip -qrX "$zip" Calverin.vst3 LICENSE INSTALL.txt)
}

build_linux
maintainer="$(cache_value CALVERIN_PACKAGE_MAINTAINER)"
homepage="$(cache_value CALVERIN_MAKER_WEBSITE_URL)"
maker="$(cache_value CALVERIN_MAKER_NAME)"

mkdir -p "$dist"
rm -f "$dist"/calverin_*_amd64.deb "$dist"/calverin-*-windows-x64.zip "$dist/SHA256SUMS"
make_deb
release_files=("calverin_${debian_version}_amd64.deb")

if [ "$with_windows" -eq 1 ]; then
    make_windows_zip
    release_files+=("calverin-$version-windows-x64.zip")
fi

(cd "$dist" && sha256sum "${release_files[@]}" > SHA256SUMS)
ls -l "$dist"
