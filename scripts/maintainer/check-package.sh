#!/usr/bin/env bash
# Checks the built Debian packages for CI and release managers, cheaply (no install):
#   check-package.sh [dist/calverin_<version>-<rev>_amd64.changes]
# Without an argument it first makes the packages (scripts/package.sh --deb-only).
# lintian --pedantic on the .changes (the source package and every binary package) must
# report nothing beyond the overrides in debian/, each of which gives its reason; each
# package's file list must hold every expected path and no stray file; the control fields
# must agree with the project; no shipped shared object may export FFTW's symbols; the
# unpacked programs' --version must name the project's version.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

source "$root/scripts/packages.sh"
install_missing_packages dpkg-dev lintian desktop-file-utils binutils

dist="${CALVERIN_DIST_DIR:-$root/dist}"
if [ $# -eq 0 ]; then
    bash "$root/scripts/package.sh" --deb-only
    set -- "$dist"/calverin_*_amd64.changes
fi
changes="$(realpath "$1")"
folder="$(dirname "$changes")"
version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
debian_version="$(sed -n 's/^Version: //p' "$changes")"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== lintian --pedantic $(basename "$changes")"
# Every tag of level pedantic and above fails, except the overridden ones (listed after it
# with their reasons in debian/); shown, lintian would count those too.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes" || fail "lintian"
echo "overridden: $(cat "$root"/debian/*lintian-overrides "$root"/debian/source/lintian-overrides 2> /dev/null | grep -c '^[a-z]')"

echo "== the files of the upload"
[ "${debian_version%-*}" = "$version" ] || fail "the packages are at $debian_version, the project at $version"
mapfile -t listed < <(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "$changes")
for expected in "calverin_$debian_version.dsc" "calverin_$version.orig.tar.xz" "calverin_$debian_version.debian.tar.xz" \
                "calverin_${debian_version}_amd64.deb" "calverin-render_${debian_version}_amd64.deb" \
                "python3-calverin_${debian_version}_amd64.deb" "calverin-dbgsym_${debian_version}_amd64.deb" \
                "calverin-render-dbgsym_${debian_version}_amd64.deb" "python3-calverin-dbgsym_${debian_version}_amd64.deb"; do
    printf '%s\n' "${listed[@]}" | grep -qxF "$expected" || fail "the .changes lists no $expected"
done
deb="$folder/calverin_${debian_version}_amd64.deb"
render_deb="$folder/calverin-render_${debian_version}_amd64.deb"
python_deb="$folder/python3-calverin_${debian_version}_amd64.deb"

echo "== control fields"
field() { dpkg-deb --field "$1" "$2"; }
for package in "$deb" "$render_deb" "$python_deb"; do
    [ "$(field "$package" Version)" = "$debian_version" ] || fail "$(basename "$package"): Version is $(field "$package" Version)"
    [ "$(field "$package" Architecture)" = amd64 ] || fail "$(basename "$package"): Architecture is $(field "$package" Architecture)"
    [[ "$(field "$package" Homepage)" =~ ^https?:// ]] || fail "$(basename "$package"): Homepage is '$(field "$package" Homepage)'"
done
[ "$(field "$deb" Section)" = sound ] || fail "calverin: Section is $(field "$deb" Section)"
for library in libc6 libstdc\\+\\+6 libasound2 libfreetype6 libflac12; do
    [[ "$(field "$deb" Depends)" =~ (^|, )$library\  ]] || fail "calverin: Depends lacks $library: $(field "$deb" Depends)"
done
[[ "$(field "$deb" Depends)" != *python* ]] || fail "calverin depends on Python: $(field "$deb" Depends)"
# The media libraries are the renderer's and the module's: the plug-ins never load them.
[[ "$(field "$deb" Depends)" != *libav* && "$(field "$deb" Depends)" != *libswresample* ]] \
    || fail "calverin depends on the media libraries: $(field "$deb" Depends)"
for package in "$render_deb" "$python_deb"; do
    for library in libavformat59 libavcodec59 libswresample4 libavutil57; do
        [[ "$(field "$package" Depends)" =~ (^|, )$library\  ]] || fail "$(basename "$package"): Depends lacks $library"
    done
done
[[ "$(field "$render_deb" Breaks)" == "calverin (<< "* ]] || fail "calverin-render: Breaks is '$(field "$render_deb" Breaks)'"
[ "$(field "$python_deb" Section)" = python ] || fail "python3-calverin: Section is $(field "$python_deb" Section)"
for dependency in 'python3-numpy' 'python3 \(<< [0-9.]+\)' 'python3 \(>= [0-9.]+~\)'; do
    [[ "$(field "$python_deb" Depends)" =~ (^|, )$dependency(,|$) ]] \
        || fail "python3-calverin: Depends lacks $dependency: $(field "$python_deb" Depends)"
done

echo "== file lists"
# check_files PACKAGE PATTERN...: every file must match a pattern, every pattern a file.
check_files() {
    local package="$1" file pattern known files
    shift
    mapfile -t files < <(dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's|^\./|/|' | grep -v '/$')
    for file in "${files[@]}"; do
        known=0
        for pattern in "$@"; do
            [[ "$file" =~ ^${pattern}$ ]] && known=1
        done
        [ "$known" -eq 1 ] || fail "$(basename "$package"): stray file $file"
    done
    for pattern in "$@"; do
        printf '%s\n' "${files[@]}" | grep -Eq "^${pattern}$" || fail "$(basename "$package"): missing $pattern"
    done
    echo "$(basename "$package"): ${#files[@]} files"
}
check_files "$deb" \
    '/usr/bin/calverin' \
    '/usr/lib/vst3/Calverin\.vst3/Contents/x86_64-linux/Calverin\.so' \
    '/usr/lib/lv2/Calverin\.lv2/(manifest|dsp|ui)\.ttl' \
    '/usr/lib/lv2/Calverin\.lv2/libCalverin\.so' \
    '/usr/share/applications/calverin\.desktop' \
    '/usr/share/icons/hicolor/(16|22|24|32|48|64|128|256|512)x\1/apps/calverin\.png' \
    '/usr/share/man/man1/calverin\.1\.gz' \
    '/usr/share/doc/calverin/(copyright|changelog\.Debian\.gz|NEWS\.Debian\.gz|README\.md\.gz|manual\.md|editor\.png)' \
    '/usr/share/doc/calverin/pictures/(editor|spectrogram)-(dialogue|vocals|instruments|corpus)\.png' \
    '/usr/share/doc/calverin/examples/(reverberant-speech\.(flac|json)|calverin-microphone\.conf)'
[ "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -c '/apps/calverin\.png$')" -eq 9 ] || fail "not every icon size is there"
check_files "$render_deb" \
    '/usr/bin/calverin-render' \
    '/usr/share/man/man1/calverin-render\.1\.gz' \
    '/usr/share/doc/calverin-render/(copyright|changelog\.Debian\.gz|renderer\.md\.gz)'
check_files "$python_deb" \
    '/usr/lib/python3/dist-packages/calverin\.cpython-[0-9]+-x86_64-linux-gnu\.so' \
    '/usr/lib/python3/dist-packages/calverin\.pyi' \
    '/usr/share/doc/python3-calverin/(copyright|changelog\.Debian\.gz)' \
    '/usr/share/doc/python3-calverin/examples/(dask_batch|notebook_example)\.py'

echo "== unpacked"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -x "$render_deb" "$unpacked"
dpkg-deb -x "$python_deb" "$unpacked"
# FFTW is linked into every module; a host or another module with its own FFTW must neither
# replace ours nor meet it, so none of its symbols may be exported.
while IFS= read -r -d '' object; do
    exported="$(nm -D --defined-only "$object" | grep -c ' fftwf_' || true)"
    [ "$exported" -eq 0 ] || fail "${object#"$unpacked"} exports $exported fftwf_ symbols"
done < <(find "$unpacked" -name '*.so' -print0)
desktop-file-validate "$unpacked/usr/share/applications/calverin.desktop" || fail "desktop entry"
[ "$("$unpacked/usr/bin/calverin-render" --version)" = "calverin-render $version" ] || fail "calverin-render --version"
[ "$(env -u DISPLAY "$unpacked/usr/bin/calverin" --version)" = "calverin $version" ] || fail "calverin --version"
zcat "$unpacked/usr/share/man/man1/calverin-render.1.gz" | grep -q '^\.SH EXAMPLES' || fail "calverin-render(1) has no examples"
zcat "$unpacked/usr/share/man/man1/calverin.1.gz" | grep -q '^\.SH EXAMPLES' || fail "calverin(1) has no examples"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$unpacked/usr/share/doc/calverin/copyright" || fail "copyright is not machine-readable"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "Package checks passed: $(basename "$changes")"
