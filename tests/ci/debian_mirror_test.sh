#!/usr/bin/env bash
# The clean-system scripts' Debian mirror (debian_mirror in scripts/packages.sh), taken
# from apt sources as machines have them: one-line entries with options and comments,
# deb822 stanzas that are disabled, name several URIs or continue on the next line, and
# sources that hold no Debian 12 main suite, which must fail with a message.
#   debian_mirror_test.sh SOURCE_DIR
set -euo pipefail
source "$1/scripts/packages.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
unset CALVERIN_DEBIAN_MIRROR

# Makes an apt folder: pairs of a file name (relative to it) and the file's text.
apt_folder() {
    rm -rf "$work/apt"
    mkdir -p "$work/apt/sources.list.d"
    while [ $# -gt 0 ]; do
        printf '%s\n' "$2" > "$work/apt/$1"
        shift 2
    done
}

expect() {
    local case="$1" wanted="$2" found status=0
    found="$(debian_mirror "$work/apt" 2> "$work/stderr")" || status=$?
    if [ "$wanted" = "(none)" ]; then
        [ "$status" -eq 2 ] && [ -z "$found" ] && grep -q "no Debian 12 mirror" "$work/stderr" ||
            { echo "FAIL: $case: wanted a failure, got status $status and '$found'"; failures=$((failures + 1)); }
    elif [ "$status" -ne 0 ] || [ "$found" != "$wanted" ]; then
        echo "FAIL: $case: wanted $wanted, got status $status and '$found' ($(cat "$work/stderr"))"
        failures=$((failures + 1))
    fi
}

apt_folder sources.list "# deb http://commented.example/debian bookworm main
deb-src http://source.example/debian bookworm main
deb http://security.example/debian-security bookworm-security main
deb http://contrib.example/debian bookworm contrib
deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://mirror.example/debian bookworm main contrib  # ours"
expect "one-line entries" http://mirror.example/debian

apt_folder sources.list.d/a.list "deb [ arch=amd64 ] https://spaced.example/debian/ bookworm main"
expect "options with spaces" https://spaced.example/debian/

apt_folder sources.list "deb http://first.example/debian bookworm main" \
    sources.list.d/a.list "deb http://second.example/debian bookworm main"
expect "sources.list before sources.list.d" http://first.example/debian

apt_folder sources.list.d/debian.sources "Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

# the mirror
types: deb-src deb
uris: cdrom:/media http://stanza.example/debian
suites: bookworm bookworm-updates
components: main non-free-firmware"
expect "deb822 stanzas" http://stanza.example/debian

apt_folder sources.list.d/debian.sources "Types: deb
URIs:
 http://continued.example/debian
Suites: bookworm
Components: main"
expect "a field continued on the next line" http://continued.example/debian

apt_folder sources.list.d/other.list "deb http://other.example/apt bookworm main" \
    sources.list.d/debian.sources "Types: deb
URIs: http://deb822.example/debian
Suites: bookworm
Components: main"
expect "sources.list.d in apt's order" http://deb822.example/debian

apt_folder sources.list.d/debian.sources "Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main" \
    sources.list.d/trixie.list "deb http://newer.example/debian trixie main" \
    sources.list.d/notes.txt "deb http://not-a-source.example/debian bookworm main"
expect "no Debian 12 main suite" "(none)"

apt_folder
expect "no sources at all" "(none)"
CALVERIN_DEBIAN_MIRROR=http://chosen.example/debian expect "CALVERIN_DEBIAN_MIRROR" http://chosen.example/debian

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "every case passed"
