#!/usr/bin/env bash
# Proves the Debian packages on a clean Debian 12 with piuparts, for CI and release managers
# (needs the Debian mirror). piuparts installs, removes and purges each binary package in a
# fresh chroot and fails on anything left behind; here it runs:
#   1. calverin alone, which must pull no Python and no media libraries;
#   2. calverin-render alone, which pulls the media libraries;
#   3. python3-calverin alone, which must pull numpy;
#   4. the previous release's calverin, then the upgrade to all six packages (the -dbgsym
#      ones too; the renderer moves to its own package) and their purge.
# After each install the use checks run on the installed system: every program and plug-in
# exists and every library it needs resolves (ldd), calverin-render --learn renders the
# bundled example and an M4A made from it, lv2ls finds the plug-in (no LV2_PATH) and the
# PipeWire example names it, man shows calverin-render(1), and python3 imports calverin and
# processes numpy data. Each run's log lists the packages its install pulled in.
#   test-package.sh [--base-tgz FILE] [--previous DIR] [DIST]
# DIST (dist/ by default) holds the packages of scripts/package.sh. The chroot's starting
# point is a minimal Debian 12 tarball, made once with debootstrap in build/package-test/
# (or $CALVERIN_PACKAGE_TEST_DIR), or FILE. DIR holds the previous release's .debs; without
# it the previous version is a test version: this build's calverin repacked as
# <version>~test-1, lower than every release of <version>. The chroots come from the
# mirror this machine's apt installs Debian 12 from (debian_mirror in scripts/packages.sh).
# Runs as root; piuparts' logs go to build/package-test/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${CALVERIN_PACKAGE_TEST_DIR:-$root/build/package-test}"
dist="${CALVERIN_DIST_DIR:-$root/dist}"
base_tgz="$work/bookworm-minbase.tgz"
previous=""

while [ $# -gt 0 ]; do
    case "$1" in
        --base-tgz) base_tgz="$(realpath "$2")"; shift 2 ;;
        --previous) previous="$(realpath "$2")"; shift 2 ;;
        -*) echo "Usage: test-package.sh [--base-tgz FILE] [--previous DIR] [DIST]" >&2; exit 2 ;;
        *) dist="$1"; shift ;;
    esac
done

[ "$(id -u)" -eq 0 ] || { echo "error: piuparts makes chroots and must run as root" >&2; exit 2; }
source "$root/scripts/packages.sh"
mirror="$(debian_mirror)"
debian_version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
package_file() {
    local file="$dist/$1_${debian_version}_amd64.$2"
    [ -f "$file" ] || { echo "error: no $file; bash scripts/package.sh makes it" >&2; return 2; }
    realpath "$file"
}
calverin_deb="$(package_file calverin deb)"
render_deb="$(package_file calverin-render deb)"
python_deb="$(package_file python3-calverin deb)"
calverin_dbgsym="$(package_file calverin-dbgsym deb)"
render_dbgsym="$(package_file calverin-render-dbgsym deb)"
python_dbgsym="$(package_file python3-calverin-dbgsym deb)"

install_missing_packages piuparts debootstrap dpkg-dev ffmpeg

mkdir -p "$work"
exec > >(tee "$work/test-package.log") 2>&1
step() { echo; echo "== $*"; }

if [ ! -f "$base_tgz" ]; then
    step "A minimal Debian 12 for piuparts (debootstrap from $mirror, once)"
    rm -rf "$work/base"
    debootstrap --variant=minbase bookworm "$work/base" "$mirror" > "$work/debootstrap.log" 2>&1 \
        || { tail -20 "$work/debootstrap.log"; exit 1; }
    # piuparts updates the package lists itself; the downloaded packages are not needed.
    rm -rf "$work/base/var/cache/apt/archives/"*.deb "$work/base/var/lib/apt/lists/"*
    tar -C "$work/base" -czf "$base_tgz.tmp" .
    mv "$base_tgz.tmp" "$base_tgz"
    rm -rf "$work/base"
fi

common=(--basetgz="$base_tgz" --distribution=bookworm --mirror="$mirror main" --tmpdir="$work")

# The use checks are a piuparts custom script, run inside the chroot after each install;
# the example and the Python check come in through a bind mount. Each run has folders of
# its own: piuparts ends whatever holds a file open under its chroot, and a folder mounted
# in two chroots would let one run end the other's checks.
use_check_options() {
    local use="$work/use-$1" scripts="$work/scripts-$1"
    rm -rf "$use" "$scripts"
    mkdir -p "$use" "$scripts"
    cp "$root/examples/reverberant-speech.flac" "$root/scripts/package-use-check.py" "$use/"
    ffmpeg -v error -nostdin -i "$root/examples/reverberant-speech.flac" -t 4 -c:a aac -b:a 64k "$use/reverberant-speech.m4a"
    {
        echo '#!/bin/sh'
        echo "use='$use'"
        cat "$root/scripts/package-use-check.sh"
    } > "$scripts/post_install_calverin_use"
    chmod +x "$scripts/post_install_calverin_use"
    echo "--scriptsdir=$scripts --bindmount=$use"
}

# The previous version is an apt repository of its own, from which piuparts installs it
# before it upgrades to this build's packages.
repository="$work/previous"
rm -rf "$repository"
mkdir -p "$repository"
if [ -n "$previous" ]; then
    cp "$previous"/*.deb "$repository/"
else
    dpkg-deb -R "$calverin_deb" "$repository/tree"
    sed -i "s/^Version: .*/Version: ${debian_version%-*}~test-1/" "$repository/tree/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$repository/tree" "$repository/calverin_test_amd64.deb" > /dev/null
    rm -rf "$repository/tree"
fi
(cd "$repository" && dpkg-scanpackages --multiversion . > Packages 2> /dev/null)
echo "previous version: $(sed -n 's/^\(Package\|Version\): //p' "$repository/Packages" | paste -sd ' ')"

# The three runs wait mostly on the mirror and the disk, so they run side by side, each in
# a chroot of its own; each one's output is printed whole when all have ended.
runs=(calverin calverin-render python3-calverin upgrade)
declare -A pids
start_run() {
    local name="$1" use_options
    shift
    read -ra use_options <<< "$(use_check_options "$name")"
    rm -f "$work/piuparts-$name.log"
    piuparts "${common[@]}" "${use_options[@]}" --log-file="$work/piuparts-$name.log" "$@" \
        > "$work/piuparts-$name.out" 2>&1 &
    pids[$name]=$!
}
start_run calverin --no-upgrade-test "$calverin_deb"
start_run calverin-render --no-upgrade-test "$render_deb"
start_run python3-calverin --no-upgrade-test "$python_deb"
start_run upgrade --no-install-purge-test --extra-repo="deb [trusted=yes] file://$repository ./" \
    --bindmount="$repository" "$calverin_deb" "$render_deb" "$python_deb" "$calverin_dbgsym" "$render_dbgsym" "$python_dbgsym"

failed=0
for name in "${runs[@]}"; do
    status=0
    wait "${pids[$name]}" || status=$?
    step "piuparts: $name (exit status $status)"
    cat "$work/piuparts-$name.out"
    [ "$status" -eq 0 ] || failed=1
done

step "Summary"
for name in "${runs[@]}"; do
    echo "piuparts-$name.log:"
    grep -h 'PASS:\|FAIL:\|ERROR:' "$work/piuparts-$name.log" | sed 's/^[0-9m.]* /  /'
done
[ "$failed" -eq 0 ] || { echo "FAIL: a piuparts run failed (above)"; exit 1; }
echo "Package test passed: the packages of $debian_version on a clean Debian 12"
