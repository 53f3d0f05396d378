#!/usr/bin/env bash
# Proves the Debian package on a clean Debian 12, for release managers (slow: it needs the
# Debian mirror). In a fresh chroot it installs the package with apt, which must pull in
# every runtime dependency itself, then renders the bundled example with --learn, finds the
# LV2 plug-in with lv2ls (no LV2_PATH), shows the manual page, purges everything it
# installed and compares the file list with the one from before the install.
#   test-package.sh [--base DIR] [--keep] [DEB]
# DEB defaults to dist/calverin_<version>-1_amd64.deb. The chroot is made with debootstrap
# (minbase bookworm) in build/package-test/ (or $CALVERIN_PACKAGE_TEST_DIR), or copied from
# the pristine chroot DIR given with --base, which is only read. --keep leaves the chroot.
# Runs as root; the full output is also saved in build/package-test/test-package.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${CALVERIN_PACKAGE_TEST_DIR:-$root/build/package-test}"
mirror="${CALVERIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
base=""
keep=0
deb="${CALVERIN_DIST_DIR:-$root/dist}/calverin_${version}-1_amd64.deb"

while [ $# -gt 0 ]; do
    case "$1" in
        --base) base="$(realpath "$2")"; shift 2 ;;
        --keep) keep=1; shift ;;
        -*) echo "Usage: test-package.sh [--base DIR] [--keep] [DEB]" >&2; exit 2 ;;
        *) deb="$1"; shift ;;
    esac
done

[ "$(id -u)" -eq 0 ] || { echo "error: test-package.sh makes a chroot and must run as root" >&2; exit 2; }
[ -f "$deb" ] || { echo "error: no package $deb; bash scripts/package.sh makes it" >&2; exit 2; }
deb="$(realpath "$deb")"

source "$root/scripts/packages.sh"
install_missing_packages debootstrap

system="$work/chroot"
mkdir -p "$work"
exec > >(tee "$work/test-package.log") 2>&1

unmount_all() {
    local mount
    for mount in dev/pts dev sys proc; do
        if mountpoint -q "$system/$mount"; then umount "$system/$mount" || umount -l "$system/$mount"; fi
    done
}

# The chroot is removed only when nothing is mounted inside it any more.
clean_up() {
    unmount_all
    if grep -q " $system/" /proc/mounts; then
        echo "warning: something is still mounted under $system; it is left in place" >&2
    elif [ "$keep" -eq 0 ]; then
        rm -rf "$system"
    fi
}

in_chroot() {
    chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

step() {
    echo
    echo "== $*"
}

# Every path of the system, less the state that apt, dpkg and the logs keep changing.
file_list() {
    (cd "$system" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \
        -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log \
        -o -path ./root \) -prune -o -print | sort)
}

unmount_all
rm -rf "$system"
trap clean_up EXIT

if [ -n "$base" ]; then
    step "Copying the pristine Debian 12 system $base"
    cp -a "$base" "$system"
else
    step "Making a minimal Debian 12 system with debootstrap from $mirror"
    debootstrap --variant=minbase bookworm "$system" "$mirror" > "$work/debootstrap.log" 2>&1 \
        || { tail -20 "$work/debootstrap.log"; exit 1; }
fi

mount -t proc proc "$system/proc"
mount -t sysfs sysfs "$system/sys"
mount --bind /dev "$system/dev"
mount --bind /dev/pts "$system/dev/pts"
cp /etc/resolv.conf "$system/etc/resolv.conf"
cp "$deb" "$system/tmp/"
cp "$root/examples/reverberant-speech.flac" "$system/tmp/"
package="/tmp/$(basename "$deb")"

step "apt-get update"
in_chroot apt-get update -qq
file_list > "$work/files-before.txt"
in_chroot dpkg-query -W -f '${Package}\n' > "$work/packages-before.txt"
echo "$(wc -l < "$work/files-before.txt") paths before the install"

step "apt-get install $package"
in_chroot apt-get install -y --no-install-recommends "$package"
in_chroot dpkg -L calverin > "$work/calverin-files.txt"

step "Every library the programs and plug-ins link is there"
missing=0
for binary in /usr/bin/calverin /usr/bin/calverin-render /usr/lib/vst3/Calverin.vst3/Contents/x86_64-linux/Calverin.so \
              /usr/lib/lv2/Calverin.lv2/libCalverin.so; do
    if in_chroot ldd "$binary" | grep 'not found'; then missing=1; fi
done
[ "$missing" -eq 0 ] || { echo "FAIL: libraries missing"; exit 1; }
echo "ldd finds every library of the four binaries"

step "calverin --version / calverin-render --version"
in_chroot calverin --version
in_chroot calverin-render --version

step "calverin-render --learn on the bundled example"
in_chroot calverin-render --learn /tmp/reverberant-speech.flac -o /tmp/dereverberated.flac
in_chroot test -s /tmp/dereverberated.flac
echo "wrote /tmp/dereverberated.flac ($(stat -c %s "$system/tmp/dereverberated.flac") bytes)"

if grep -q '^/usr/lib/python3/dist-packages/calverin\.' "$work/calverin-files.txt"; then
    step "python3 -c 'import calverin'"
    in_chroot python3 -c 'import calverin; print(calverin.__file__)'
fi

step "Tools for the remaining checks: lilv-utils, man-db"
in_chroot apt-get install -y -qq --no-install-recommends lilv-utils man-db > /dev/null

step "lv2ls lists the plug-in (LV2_PATH unset)"
uri="$(sed -n 's/^<\(https\{0,1\}:[^>]*\)>$/\1/p' "$system/usr/lib/lv2/Calverin.lv2/manifest.ttl" | head -n 1)"
in_chroot lv2ls | tee "$work/lv2ls.txt"
grep -qxF "$uri" "$work/lv2ls.txt" || { echo "FAIL: lv2ls does not list $uri"; exit 1; }
echo "found $uri"

step "man calverin-render"
in_chroot env MANWIDTH=80 man -P cat calverin-render > "$work/man.txt"
head -n 12 "$work/man.txt"
echo "[... $(wc -l < "$work/man.txt") lines]"
grep -q 'EXAMPLES' "$work/man.txt" || { echo "FAIL: the page has no EXAMPLES"; exit 1; }

# Everything installed since the first file list goes, the package's dependencies and the
# tools included (apt's autoremove keeps packages of priority important, such as
# bsdextrautils that man-db brings).
mapfile -t installed < <(in_chroot dpkg-query -W -f '${Package}\n' | grep -vxF -f "$work/packages-before.txt")
step "apt-get purge calverin and the ${#installed[@]} packages installed with it and the tools"
echo "${installed[*]}"
in_chroot apt-get purge -y -qq "${installed[@]}" > /dev/null
in_chroot dpkg -l | awk '$1 != "ii" && NR > 5 { print "left in dpkg: " $0 }'
file_list > "$work/files-after.txt"
echo "$(wc -l < "$work/files-after.txt") paths after the purge"

step "Purge check: the file list before the install against the one after the purge"
left=0
while read -r path; do
    [ "$path" != "/." ] || continue
    if [ -e "$system$path" ] || [ -L "$system$path" ]; then
        if ! grep -qxF ".$path" "$work/files-before.txt"; then
            echo "left behind: $path"
            left=1
        fi
    fi
done < "$work/calverin-files.txt"
if ! diff "$work/files-before.txt" "$work/files-after.txt"; then
    echo "FAIL: the purge changed the file list (above: < only before, > only after)"
    exit 1
fi
[ "$left" -eq 0 ] || { echo "FAIL: files of the package are left"; exit 1; }
echo "none of the package's $(grep -c . "$work/calverin-files.txt") paths is left; the file list equals the one before the install"

echo
echo "Package test passed: $(basename "$deb") on a clean Debian 12"
