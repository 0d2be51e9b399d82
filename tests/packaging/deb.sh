#!/usr/bin/env bash
# Builds the .deb from the built tree and checks it as Debian would: lintian without an error or a
# warning, the files a desktop package carries, dependencies computed from the binaries, and
# hardened, stripped executables. Exit 77 (skipped) when the Debian tools are missing.
set -euo pipefail
build_dir=$1

missing=()
for tool in lintian dpkg-shlibdeps dpkg-deb file readelf cpack; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: ${missing[*]} not installed (scripts/deps.sh test installs them)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Errors and warnings fail; the informational notes are shown but allowed.
status=0
lintian --fail-on error,warning --display-level '>=info' "$deb" > "$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (exit $status)"

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/listron usr/bin/listron-rtf \
         usr/share/man/man1/listron.1.gz usr/share/man/man1/listron-rtf.1.gz \
         usr/share/doc/listron/copyright usr/share/doc/listron/changelog.Debian.gz \
         usr/share/applications/listron.desktop usr/share/icons/hicolor/scalable/apps/listron.svg; do
  [ -f "$work/root/$f" ] || fail "the package lacks /$f"
done
for size in 16 24 32 48 64 128 256; do
  png=$work/root/usr/share/icons/hicolor/${size}x${size}/apps/listron.png
  kind=$(file -b "$png" 2>&1)
  [[ $kind == "PNG image data, $size x $size,"* ]] || fail "no ${size}x${size} PNG icon: $kind"
done
metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "the package lacks its AppStream metainfo"
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects $(basename "${metainfo[0]}")"
else
  echo "note: appstreamcli not installed, metainfo not validated"
fi
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$work/root/usr/share/doc/listron/copyright" || fail "the copyright file is not machine-readable"

# Depends: what dpkg-shlibdeps found, each package once.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',' '\n' <<< "$depends" | sed -E 's/^ *([^ ]+).*/\1/')
dup=$(sort <<< "$names" | uniq -d)
[ -z "$dup" ] || fail "Depends names $dup more than once"
for lib in libqt6widgets6 libqt6core6 libc6; do
  grep -Eq "(^|, )$lib \(>= [^)]+\)" <<< "$depends" || fail "Depends lacks the computed $lib (>= ...)"
done

for exe in "$work"/root/usr/bin/*; do
  name=$(basename "$exe")
  # Output is read whole before it is searched: with pipefail, grep -q leaving a pipe early can
  # fail the check by the writer's SIGPIPE.
  kind=$(file -b "$exe")
  segments=$(readelf -lW "$exe")
  dynamic=$(readelf -dW "$exe")
  grep -q 'pie executable' <<< "$kind" || fail "$name is not position-independent"
  grep -q ', stripped' <<< "$kind" || fail "$name is not stripped"
  grep -q GNU_RELRO <<< "$segments" || fail "$name has no read-only relocations"
  grep -Eq 'FLAGS.*(BIND_NOW|NOW)' <<< "$dynamic" || fail "$name does not bind at start"
  syms=$(readelf --dyn-syms -W "$exe")
  grep -q '__stack_chk_fail' <<< "$syms" || fail "$name has no stack protector"
  grep -Eq '__[a-z]+_chk' <<< "$syms" || fail "$name calls no fortified libc function"
done
echo "the package is lintian-clean and complete"
