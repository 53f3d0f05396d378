# Sourced by the set-up scripts: installs the named Debian packages that are missing,
# as root or through sudo, without questions; waits for another install to finish.

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done

    # dpkg's syncs guard an install against a power cut and take most of its time; CI,
    # which starts over after any interruption, skips them (CALVERIN_DPKG_UNSAFE_IO=1).
    local options=(-o DPkg::Lock::Timeout=900)
    [ "${CALVERIN_DPKG_UNSAFE_IO:-0}" = 1 ] && options+=(-o DPkg::Options::=--force-unsafe-io)

    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        # dpkg waits for another install, but apt-get fails at once while another apt-get
        # holds the package lists: the installs of this project's scripts running side by
        # side (CI's lanes) take turns. apt-get runs without the lock's descriptor, so that a
        # service a package starts cannot keep holding it.
        as_root flock --close --wait 900 /tmp/calverin-packages.lock apt-get "${options[@]}" update -qq
        as_root flock --close --wait 900 /tmp/calverin-packages.lock \
            env DEBIAN_FRONTEND=noninteractive apt-get "${options[@]}" install -y -qq --no-install-recommends "${missing[@]}"
    fi
}
