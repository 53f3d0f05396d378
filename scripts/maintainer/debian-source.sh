# Sourced by the maintainer build scripts (windows-build.sh, web-build.sh): fetches
# Debian's source packages into $deps (set by the caller) without changing the system.

# Debian's source packages come through an apt configuration private to this build: the
# system's own sources with deb-src in place of deb, and lists and downloads kept in the
# build tree. The system's apt configuration is only read.
apt_private() {
    local apt="$deps/apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : > "$apt/sources.list"

    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >> "$apt/sources.list"
    fi

    for list in /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >> "$apt/sources.list"
    done

    rm -f "$apt/sources.list.d"/*.sources
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] && sed 's/^Types:.*/Types: deb-src/' "$sources" > "$apt/sources.list.d/$(basename "$sources")"
    done

    apt_options=(
        -o Dir::Etc::SourceList="$apt/sources.list"
        -o Dir::Etc::SourceParts="$apt/sources.list.d"
        -o Dir::State::Lists="$apt/lists"
        -o Dir::Cache="$apt/cache"
        -o APT::Sandbox::User=root
    )

    # A source without deb-src indexes only warns; a missing package fails below.
    apt-get "${apt_options[@]}" update -qq || true
}

# Unpacks the newest version of a source package that the mirror serves in full (a mirror
# may list a security update whose files it does not hold yet). When none can be
# downloaded, ends the script with $download_failed: a caller that can be skipped for that
# alone sets its own status there (the default is 1).
fetch_source() {
    local package="$1" destination="$2" version
    local downloads="$deps/downloads"
    mkdir -p "$downloads"

    for version in $(apt-cache "${apt_options[@]}" showsrc --only-source "$package" \
                         | sed -n 's/^Version: //p' | sort -Vr | uniq); do
        if (cd "$downloads" && apt-get "${apt_options[@]}" source --download-only -qq "$package=$version" >/dev/null 2>&1); then
            rm -rf "$destination"
            dpkg-source -x "$downloads/${package}_${version#*:}.dsc" "$destination" >/dev/null 2>&1
            echo "Unpacked $package $version"
            return 0
        fi
    done

    echo "!!!!! SKIPPED: no source of $package could be downloaded" >&2
    exit "${download_failed:-1}"
}
