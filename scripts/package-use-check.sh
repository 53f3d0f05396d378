# The use checks of whichever Calverin packages are installed, inside a piuparts chroot
# (scripts/test-package.sh prepends the shebang and $use, the folder of the example and
# package-use-check.py).
set -eu
installed() { dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
export DEBIAN_FRONTEND=noninteractive
echo "use checks (test $PIUPARTS_TEST, phase $PIUPARTS_PHASE):" \
    "$(dpkg-query -W -f '${Package} ${Version}; ' 'calverin*' 'python3-calverin*' 2>/dev/null)"
echo "installed: $(dpkg-query -W -f '${db:Status-Abbrev}${Package}\n' | grep -c '^ii')" \
    "packages, $(dpkg-query -W -f '${db:Status-Abbrev}${Package}\n' | grep -c '^ii *lib\(av\|sw\)')" \
    "of them media libraries"

# The upgrade test first installs the previous version, whose faults are not this one's.
if [ "$PIUPARTS_TEST" = upgrade ] && [ "$PIUPARTS_PHASE" = install ]; then
    echo "the previous version: no use checks"
    exit 0
fi

if installed calverin && ! installed python3-calverin; then
    if installed python3 || installed python3-minimal; then
        echo "FAIL: calverin pulled in Python"
        exit 1
    fi
    echo "calverin pulled in no Python"
fi

# The plug-ins never load the media libraries: installed alone they bring none.
if installed calverin && ! installed calverin-render && ! installed python3-calverin; then
    if installed libavformat59 || installed libavcodec59; then
        echo "FAIL: calverin pulled in the media libraries"
        exit 1
    fi
    echo "calverin pulled in no media libraries"
fi

# Lists its binaries; fails unless each exists and finds every library it needs.
check_libraries() {
    for binary in "$@"; do
        [ -f "$binary" ] || { echo "FAIL: $binary is missing"; exit 1; }
        libraries="$(ldd "$binary")" || { echo "FAIL: ldd $binary failed"; exit 1; }
        if echo "$libraries" | grep 'not found'; then
            echo "FAIL: $binary lacks the libraries above"
            exit 1
        fi
    done
}

if installed calverin-render; then
    check_libraries /usr/bin/calverin-render
    calverin-render --learn "$use/reverberant-speech.flac" -o /tmp/dereverberated.flac
    [ -s /tmp/dereverberated.flac ] || { echo "FAIL: calverin-render wrote nothing"; exit 1; }
    calverin-render --learn "$use/reverberant-speech.m4a" -o /tmp/dereverberated.m4a
    [ -s /tmp/dereverberated.m4a ] || { echo "FAIL: calverin-render wrote no M4A"; exit 1; }
    rm /tmp/dereverberated.flac /tmp/dereverberated.m4a
    apt-get install -y -qq --no-install-recommends man-db > /dev/null
    MANWIDTH=80 man -P cat calverin-render 2> /dev/null | grep -q '^EXAMPLES' \
        || { echo "FAIL: man calverin-render shows no page with EXAMPLES"; exit 1; }
    echo "man calverin-render shows the page"
fi

if installed calverin; then
    check_libraries /usr/bin/calverin \
                  /usr/lib/vst3/Calverin.vst3/Contents/x86_64-linux/Calverin.so \
                  /usr/lib/lv2/Calverin.lv2/libCalverin.so
    echo "ldd: every program and plug-in is there and finds every library it needs"
    calverin --version

    apt-get install -y -qq --no-install-recommends lilv-utils > /dev/null
    uri="$(sed -n 's/^<\(https\{0,1\}:[^>]*\)>$/\1/p' /usr/lib/lv2/Calverin.lv2/manifest.ttl | head -n 1)"
    env -u LV2_PATH lv2ls | grep -qxF "$uri" || { echo "FAIL: lv2ls does not list $uri"; exit 1; }
    echo "lv2ls lists $uri"
    microphone=/usr/share/doc/calverin/examples/calverin-microphone.conf
    grep -qF "plugin  = \"$uri\"" "$microphone" || { echo "FAIL: $microphone does not name $uri"; exit 1; }
    echo "$microphone names $uri"
fi

if installed python3-calverin; then
    installed python3-numpy || { echo "FAIL: python3-calverin did not pull in numpy"; exit 1; }
    (cd /tmp && python3 "$use/package-use-check.py")
fi
