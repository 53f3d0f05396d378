#!/usr/bin/env bash
# Checks a built Debian package for CI and release managers, cheaply (no install):
#   check-package.sh [dist/calverin_<version>-1_amd64.deb]
# Without an argument it first makes the package (scripts/package.sh --deb-only).
# lintian must report no error and no warning beyond packaging/debian/lintian-overrides;
# the file list must hold every expected path, nothing outside /usr and no stray file; the
# control fields and the unpacked programs' --version must agree with the project.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

source "$root/scripts/packages.sh"
install_missing_packages dpkg-dev lintian desktop-file-utils

if [ $# -eq 0 ]; then
    bash "$root/scripts/package.sh" --deb-only
    set -- "${CALVERIN_DIST_DIR:-$root/dist}"/calverin_*_amd64.deb
fi
deb="$(realpath "$1")"
version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== lintian"
# Overridden tags are left out of the run that decides: shown, lintian counts them too.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian"

echo "== control fields"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = calverin ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version is $(field Version), the project is at $version"
[ "$(field Section)" = sound ] || fail "Section is $(field Section)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
[[ "$(field Homepage)" =~ ^https?:// ]] || fail "Homepage is '$(field Homepage)'"
for library in libc6 libstdc\\+\\+6 libasound2 libfreetype6 libflac12; do
    [[ "$(field Depends)" =~ (^|, )$library\  ]] || fail "Depends lacks $library: $(field Depends)"
done

echo "== file list"
# Every file the package may hold; each pattern must match at least once.
expected=(
    '/usr/bin/calverin'
    '/usr/bin/calverin-render'
    '/usr/lib/vst3/Calverin\.vst3/Contents/x86_64-linux/Calverin\.so'
    '/usr/lib/lv2/Calverin\.lv2/(manifest|dsp|ui)\.ttl'
    '/usr/lib/lv2/Calverin\.lv2/libCalverin\.so'
    '/usr/share/applications/calverin\.desktop'
    '/usr/share/icons/hicolor/(16|22|24|32|48|64|128|256|512)x\1/apps/calverin\.png'
    '/usr/share/man/man1/calverin(-render)?\.1\.gz'
    '/usr/share/doc/calverin/(copyright|changelog\.Debian\.gz|README\.md\.gz)'
    '/usr/share/lintian/overrides/calverin'
)
# Present only in builds that have the Python module.
optional=('/usr/lib/python3/dist-packages/calverin\.(cpython-[0-9]+-x86_64-linux-gnu\.so|pyi)')

mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -v '/$')
for file in "${files[@]}"; do
    [[ "$file" == /usr/* ]] || fail "outside /usr: $file"
    known=0
    for pattern in "${expected[@]}" "${optional[@]}"; do
        [[ "$file" =~ ^${pattern}$ ]] && known=1
    done
    [ "$known" -eq 1 ] || fail "stray file: $file"
done
for pattern in "${expected[@]}"; do
    printf '%s\n' "${files[@]}" | grep -Eq "^${pattern}$" || fail "missing: $pattern"
done
[ "$(printf '%s\n' "${files[@]}" | grep -c '/apps/calverin\.png$')" -eq 9 ] || fail "not every icon size is there"
echo "${#files[@]} files"

echo "== unpacked"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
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
echo "Package checks passed: $(basename "$deb")"
