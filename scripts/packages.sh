# Sourced by the set-up scripts: installs the named Debian packages that are missing,
# as root or through sudo, without questions; waits for another install to finish. Also
# names the Debian mirror this machine's apt uses, for the scripts that make a clean
# Debian 12 of their own.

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

# Prints the Debian 12 mirror of this machine's apt sources: the first deb source of the
# suite bookworm with the main component in APT_DIR (/etc/apt): sources.list, then
# sources.list.d/*.list and *.sources (deb822) in apt's order. CALVERIN_DEBIAN_MIRROR, when
# set, names another. Fails with a message when there is none.
#   debian_mirror [APT_DIR]
debian_mirror() {
    local apt="${1:-/etc/apt}" file mirror=""
    if [ -n "${CALVERIN_DEBIAN_MIRROR:-}" ]; then
        echo "$CALVERIN_DEBIAN_MIRROR"
        return 0
    fi

    for file in "$apt/sources.list" "$apt"/sources.list.d/*; do
        [ -f "$file" ] || continue
        case "$file" in
            */sources.list | *.list) mirror="$(debian_mirror_of_list < "$file")" ;;
            *.sources) mirror="$(debian_mirror_of_sources < "$file")" ;;
            *) continue ;;
        esac
        [ -z "$mirror" ] || { echo "$mirror"; return 0; }
    done

    echo "error: no Debian 12 mirror in this machine's apt sources (a deb source of bookworm" \
        "main in $apt/sources.list or $apt/sources.list.d/); name one with CALVERIN_DEBIAN_MIRROR=URL" >&2
    return 2
}

# One-line entries: deb [options] URI SUITE COMPONENT...
debian_mirror_of_list() {
    awk '{ sub(/#.*/, "") }
         $1 == "deb" {
             i = 2
             if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
             main = 0
             for (k = i + 2; k <= NF; ++k) if ($k == "main") main = 1
             if ($(i + 1) == "bookworm" && main && $i ~ /^(https?|file):/) { print $i; exit }
         }'
}

# deb822 stanzas: Types, URIs, Suites, Components and Enabled fields, separated by blank lines.
debian_mirror_of_sources() {
    awk 'function has(list, word,    n, k, items) {
             n = split(list, items, /[ \t]+/)
             for (k = 1; k <= n; ++k) if (items[k] == word) return 1
             return 0
         }
         function stanza_end(    n, k, uris) {
             if (has(field["types"], "deb") && !has(tolower(field["enabled"]), "no") &&
                 has(field["suites"], "bookworm") && has(field["components"], "main")) {
                 n = split(field["uris"], uris, /[ \t]+/)
                 for (k = 1; k <= n; ++k) if (uris[k] ~ /^(https?|file):/) { print uris[k]; found = 1; exit }
             }
             split("", field)
             key = ""
         }
         /^[ \t]*$/ { stanza_end(); next }
         /^#/ { next }
         /^[ \t]/ { if (key != "") field[key] = field[key] " " $0; next }
         { key = tolower(substr($0, 1, index($0, ":") - 1)); field[key] = substr($0, index($0, ":") + 1) }
         END { if (!found) stanza_end() }'
}
