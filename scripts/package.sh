#!/usr/bin/env bash
# Makes the release files in dist/ (or $CALVERIN_DIST_DIR), for whoever publishes a release:
#   calverin_<version>-<rev>_amd64.deb, python3-calverin_…_amd64.deb   the Debian 12 packages
#   calverin-dbgsym_…_amd64.deb, python3-calverin-dbgsym_…_amd64.deb  their debug symbols
#   calverin_<version>-<rev>.dsc, calverin_<version>.orig.tar.xz,
#   calverin_<version>-<rev>.debian.tar.xz, calverin_<version>-<rev>_amd64.changes, .buildinfo
#                                          the source package and the build's record
#   calverin-<version>-cp311-cp311-linux_x86_64.whl   the Python module as a wheel
#   calverin-<version>-windows-x64.zip     the Windows VST3 bundle, LICENSE, LICENSE-expat.txt and INSTALL.txt
#   calverin-<version>-web.zip             the web page's static site (with --with-web)
#   SHA256SUMS
# The Debian packages are made by dpkg-buildpackage from an export of the checkout's
# tracked files in build/package/ (the source package's own tree, so build folders stay
# out); the wheel by python3 -m build from the Release build in build/ (or
# $CALVERIN_BUILD_DIR); the zip from build-win/ (or $CALVERIN_WINDOWS_BUILD_DIR); the web
# zip from build-web/site/ (or $CALVERIN_WEB_BUILD_DIR/site), built by
# scripts/maintainer/web-build.sh (emscripten; FFTW for WebAssembly the first time).
#   package.sh [--deb-only | --without-windows] [--with-web]
# --deb-only makes the Debian packages alone; --without-windows leaves the Windows zip out;
# --with-web adds the web zip.
# The maker's identity reaches the package build as environment variables (README, "Build
# settings"). Installs the Debian packages it needs; run as root or through sudo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
windows_build="${CALVERIN_WINDOWS_BUILD_DIR:-$root/build-win}"
dist="${CALVERIN_DIST_DIR:-$root/dist}"
work="$root/build/package"
web_build="${CALVERIN_WEB_BUILD_DIR:-$root/build-web}"
with_wheel=1
with_windows=1
with_web=0

for option in "$@"; do
    case "$option" in
        --deb-only) with_wheel=0; with_windows=0 ;;
        --without-windows) with_windows=0 ;;
        --with-web) with_web=1 ;;
        *) echo "Usage: package.sh [--deb-only | --without-windows] [--with-web]" >&2; exit 2 ;;
    esac
done

bash "$root/scripts/setup.sh"
source "$root/scripts/packages.sh"
install_missing_packages dpkg-dev debhelper dh-python help2man desktop-file-utils lintian zip xz-utils \
    python3-build python3-setuptools python3-wheel

version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "error: no version in project() of CMakeLists.txt" >&2; exit 1; }
debian_version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
if [ "${debian_version%-*}" != "$version" ]; then
    echo "error: debian/changelog is at $debian_version, the project at $version: add an entry for $version-1" >&2
    exit 1
fi

# The source tree of the package: the checkout's tracked files as they are now, and the
# upstream tarball (the same files less debian/), packed reproducibly.
export_source() {
    local tree="$work/calverin-$version" epoch
    epoch="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)"
    rm -rf "$work"
    mkdir -p "$tree"
    (cd "$root" && git ls-files -z --cached) | (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$tree"
    (cd "$work" && tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
        --exclude="calverin-$version/debian" -cf - "calverin-$version") \
        | xz -T2 -6 > "$work/calverin_$version.orig.tar.xz"
}

# -sa: the upload carries the upstream tarball whatever the Debian revision.
# The compiler cache serves a later build of the same tree: paths are hashed relative to
# it, and -ffile-prefix-map keeps the folder out of the objects. Its folder is named, as
# debhelper gives the build a HOME of its own.
build_debian_packages() {
    local cache_dir=""
    command -v ccache > /dev/null && cache_dir="$(ccache --get-config cache_dir)"
    (cd "$work/calverin-$version" \
        && PATH="/usr/lib/ccache:$PATH" CCACHE_DIR="$cache_dir" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 \
           DEB_BUILD_OPTIONS="parallel=$(nproc 2>/dev/null || echo 2) ${DEB_BUILD_OPTIONS:-}" \
           dpkg-buildpackage -us -uc -sa)
}

make_wheel() {
    rm -rf "$root/build/wheel-dist"
    (cd "$root" && CALVERIN_BUILD_DIR="$build" /usr/bin/python3 -m build --wheel --no-isolation \
        --outdir "$root/build/wheel-dist")
}

make_windows_zip() {
    local bundle="$windows_build/Calverin_artefacts/Release/VST3/Calverin.vst3"
    local zip_stage="$root/build/package-windows"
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
    # The module links expat in, whose licence asks for its notice beside every copy.
    sed 's/$/\r/' "${deps:-$root/build-win-deps}/prefix/share/licenses/expat.txt" > "$zip_stage/LICENSE-expat.txt"
    sed -e "s|@VERSION@|$version|g" -e 's/$/\r/' "$root/packaging/windows/INSTALL.txt" > "$zip_stage/INSTALL.txt"
    (cd "$zip_stage" && zip -qrX "$zip" Calverin.vst3 LICENSE LICENSE-expat.txt INSTALL.txt)
}

# The site as it is served: the page, the engine, the parameter table, the palette, the
# example, the app's icons, manifest and service worker, at the zip's top level.
make_web_zip() {
    local site="$web_build/site" zip="$dist/calverin-$version-web.zip" name
    CALVERIN_WEB_BUILD_DIR="$web_build" bash "$root/scripts/maintainer/web-build.sh"
    for name in index.html calverin-engine.js calverin-engine.wasm parameters.json manifest.webmanifest service-worker.js; do
        [ -f "$site/$name" ] || { echo "error: the web build has no $name" >&2; return 1; }
    done
    rm -f "$zip"
    (cd "$site" && zip -qrX "$zip" .)
}

export_source
build_debian_packages

mkdir -p "$dist"
rm -f "$dist"/calverin_* "$dist"/calverin-* "$dist"/python3-calverin* "$dist/SHA256SUMS"
changes="$work/calverin_${debian_version}_amd64.changes"
mapfile -t release_files < <(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "$changes")
for file in "${release_files[@]}"; do cp "$work/$file" "$dist/"; done
cp "$changes" "$dist/"
release_files+=("$(basename "$changes")")

if [ "$with_wheel" -eq 1 ]; then
    make_wheel
    cp "$root"/build/wheel-dist/calverin-"$version"-*.whl "$dist/"
    release_files+=("$(cd "$dist" && ls calverin-"$version"-*.whl)")
fi
if [ "$with_windows" -eq 1 ]; then
    make_windows_zip
    release_files+=("calverin-$version-windows-x64.zip")
fi
if [ "$with_web" -eq 1 ]; then
    make_web_zip
    release_files+=("calverin-$version-web.zip")
fi

(cd "$dist" && sha256sum "${release_files[@]}" > SHA256SUMS)
ls -l "$dist"
