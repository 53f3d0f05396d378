#!/usr/bin/env bash
# Times CI as a new machine runs it, for maintainers: a clean Debian 12 (a debootstrap
# chroot, minbase bookworm), a fresh clone of this checkout's HEAD in it, and `bash .ci/run`
# there with nothing installed and no compiler cache. --twice runs it a second time in
# another fresh clone on the same system, so the warm caches' effect shows. Each run's
# step table is printed at the end and kept with the full log in build/clean-ci/.
#   ci-on-clean-debian.sh [--base DIR] [--twice]
# --base copies a pristine chroot DIR (only read) instead of making one from the Debian 12
# mirror of this machine's apt sources (debian_mirror in scripts/packages.sh). Runs as root.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${CALVERIN_CLEAN_CI_DIR:-$root/build/clean-ci}"
system="$work/chroot"
base=""
runs=1

while [ $# -gt 0 ]; do
    case "$1" in
        --base) base="$(realpath "$2")"; shift 2 ;;
        --twice) runs=2; shift ;;
        *) echo "Usage: ci-on-clean-debian.sh [--base DIR] [--twice]" >&2; exit 2 ;;
    esac
done

[ "$(id -u)" -eq 0 ] || { echo "error: ci-on-clean-debian.sh makes a chroot and must run as root" >&2; exit 2; }
source "$root/scripts/packages.sh"
if [ -z "$base" ]; then
    mirror="$(debian_mirror)"
fi
install_missing_packages debootstrap git

unmount_all() {
    local mount
    for mount in dev/shm dev/pts dev sys proc; do
        if mountpoint -q "$system/$mount"; then umount "$system/$mount" || umount -l "$system/$mount"; fi
    done
}

unmount_all
rm -rf "$system"
mkdir -p "$work"
trap unmount_all EXIT

if [ -n "$base" ]; then
    cp -a "$base" "$system"
else
    debootstrap --variant=minbase bookworm "$system" "$mirror" > "$work/debootstrap.log" 2>&1 \
        || { tail -20 "$work/debootstrap.log"; exit 1; }
fi

mount -t proc proc "$system/proc"
mount -t sysfs sysfs "$system/sys"
mount --bind /dev "$system/dev"
mount --bind /dev/pts "$system/dev/pts"
mount -t tmpfs tmpfs "$system/dev/shm"
# A new machine here has this machine's network set-up: its name servers, and the
# certificate authorities it trusts (a proxy's, say), which npm's downloads need.
cp /etc/resolv.conf "$system/etc/resolv.conf"
if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$system/usr/local/share/ca-certificates"
    cp -a /usr/local/share/ca-certificates/. "$system/usr/local/share/ca-certificates/"
fi
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$system/etc/ssl/certs"
    cp /etc/ssl/certs/ca-certificates.crt "$system/etc/ssl/certs/"
fi
node_trust=()
[ -z "${NODE_EXTRA_CA_CERTS:-}" ] || node_trust=(NODE_EXTRA_CA_CERTS="$NODE_EXTRA_CA_CERTS")

for run in $(seq "$runs"); do
    clone="$system/root/run-$run/calverin"
    git clone -q "$root" "$clone"
    echo "== run $run: bash .ci/run in a fresh clone of $(git -C "$root" rev-parse --short HEAD)"
    started=$SECONDS
    status=0
    chroot "$system" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LC_ALL=C.UTF-8 CI=true "${node_trust[@]}" bash -c "cd /root/run-$run/calverin && bash .ci/run" \
        < /dev/null > "$work/run-$run.log" 2>&1 || status=$?
    cp "$clone/build/ci-times.md" "$work/run-$run-times.md" 2> /dev/null || true
    echo "run $run: exit $status after $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    cat "$work/run-$run-times.md" 2> /dev/null || tail -30 "$work/run-$run.log"
    [ "$status" -eq 0 ] || exit "$status"
done
