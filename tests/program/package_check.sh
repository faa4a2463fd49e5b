#!/usr/bin/env bash
# Makes the build's Debian package with cpack and reads it back with
# dpkg-deb: it holds every file the install rules install, under /usr, the
# must-haves of a desktop program and the copyright file among them; its
# fields are set, with the library dependencies read off the binaries; the
# copyright file says GPL-3+; and the window it carries runs. HAS_WINDOW
# and HAS_CLI (1 or 0) tell which programs the build has.
# Usage: package_check.sh CMAKE CPACK BUILD SCRATCH VERSION HAS_WINDOW HAS_CLI
set -euo pipefail
cmake=$1
cpack=$2
build=$3
scratch=$4
version=$5
has_window=$6
has_cli=$7

for tool in dpkg dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)" >&2; exit 1; }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "cpack -G DEB failed" >&2
  exit 1
fi
architecture=$(dpkg --print-architecture)
deb=$scratch/out/sectorsmith_${version}_${architecture}.deb
if [[ ! -f $deb ]]; then
  echo "no $(basename "$deb") made; cpack made: $(cd "$scratch/out" && ls ./*.deb 2>/dev/null)" >&2
  exit 1
fi

# Fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == sectorsmith ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$architecture" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == otherosfs ]] || fail "Section is '$(field Section)'"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Description | head -n 1) == "compose raw 1.44 MB floppy images" ]] ||
  fail "the Description's summary is '$(field Description | head -n 1)'"
[[ $(field Description | wc -l) -ge 2 ]] || fail "the Description has no long text"
depends=$(field Depends)
# Versioned entries come only from dpkg-shlibdeps reading the binaries.
libraries=(libc6 libstdc++6)
[[ $has_window == 1 ]] && libraries+=(libqt6core6 libqt6gui6 libqt6widgets6)
for library in "${libraries[@]}"; do
  [[ ", $depends," == *", $library (>= "* ]] || fail "Depends lacks a versioned $library: $depends"
done
if [[ $has_window == 1 && ", $depends," != *", libqt6svg6,"* ]]; then
  fail "Depends lacks libqt6svg6, the icon's plugin: $depends"
fi
# QEMU boots the disk, but the rest works without it: recommended, never
# depended on.
recommends=$(field Recommends)
booting=(qemu-system-x86)
[[ $has_window == 1 ]] && booting+=(qemu-system-gui)
for package in "${booting[@]}"; do
  [[ ", $recommends," == *", $package,"* ]] || fail "Recommends lacks $package: $recommends"
  [[ ", $depends," != *", $package"[,\ ]* ]] || fail "Depends has $package: $depends"
done

# Contents: what cmake --install puts under a prefix is what the package
# holds under /usr, no more and no less.
"$cmake" --install "$build" --prefix "$scratch/installed/usr" >/dev/null
installed=$(cd "$scratch/installed" && find . ! -type d | sort)
listing=$(dpkg-deb -c "$deb")
packaged=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
if [[ $installed != "$packaged" ]]; then
  fail "the package does not hold what the install rules install:"
  diff <(echo "$installed") <(echo "$packaged") >&2 || true
fi
needed=(./usr/share/doc/sectorsmith/copyright)
if [[ $has_window == 1 ]]; then
  needed+=(
    ./usr/bin/sectorsmith
    ./usr/share/applications/sectorsmith.desktop
    ./usr/share/icons/hicolor/scalable/apps/sectorsmith.svg
    ./usr/share/mime/packages/sectorsmith.xml
    ./usr/share/metainfo/io.github.sectorsmith.Sectorsmith.metainfo.xml
    ./usr/share/man/man1/sectorsmith.1.gz
  )
fi
if [[ $has_cli == 1 ]]; then
  needed+=(./usr/bin/sectorsmith-cli)
  grep -qx './usr/share/man/man1/sectorsmith-cli\.1\(\.gz\)\?' <<<"$packaged" ||
    fail "the package lacks the manual page of sectorsmith-cli"
fi
for path in "${needed[@]}"; do
  grep -qxF "$path" <<<"$packaged" || fail "the package lacks $path"
done
while read -r mode owner _ _ _ path _; do
  [[ $mode == [dl]* ]] && continue
  [[ $owner == root/root ]] || fail "$path belongs to $owner"
  if [[ $path == ./usr/bin/* ]]; then
    [[ $mode == -rwxr-xr-x ]] || fail "$path has mode $mode"
  else
    [[ $mode == -rw-r--r-- ]] || fail "$path has mode $mode"
  fi
done <<<"$listing"

# The programs as the package installs them: stripped, and the window's
# start-up runs.
dpkg-deb -x "$deb" "$scratch/unpacked"
for program in "$scratch"/unpacked/usr/bin/*; do
  if readelf -S "$program" | grep -q '\.debug_info'; then
    fail "usr/bin/$(basename "$program") is not stripped"
  fi
done
# The copyright file in Debian's machine-readable form: every file under
# GPL-3+, and a stanza for GPL-3+ that sends the reader to the system's
# copy of the text. Paragraphs are read as awk reads them with RS empty.
copyright=$scratch/unpacked/usr/share/doc/sectorsmith/copyright
paragraph() { awk -v RS= -v first="$1" 'index($0, first "\n") == 1' "$copyright"; }
if [[ -f $copyright ]]; then
  [[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file begins '$(head -n 1 "$copyright")'"
  all_files=$(paragraph 'Files: *')
  grep -qx 'License: GPL-3+' <<<"$all_files" || fail "the copyright file does not put Files: * under GPL-3+"
  grep -qx 'Copyright: .*[^ ]' <<<"$all_files" || fail "the copyright file names no holder for Files: *"
  stanza=$(paragraph 'License: GPL-3+')
  grep -qF 'either version 3 of the License, or' <<<"$stanza" ||
    fail "the copyright file's GPL-3+ stanza does not say version 3 or later"
  grep -qF '"/usr/share/common-licenses/GPL-3"' <<<"$stanza" ||
    fail "the copyright file's GPL-3+ stanza does not point to /usr/share/common-licenses/GPL-3"
fi

if [[ $has_window == 1 ]]; then
  said=$("$scratch/unpacked/usr/bin/sectorsmith" --version 2>&1) || fail "the packaged window's --version failed"
  [[ $(head -n 1 <<<"$said") == "Sectorsmith $version" ]] || fail "the packaged window says '$said'"
  grep -qxF 'License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.' <<<"$said" ||
    fail "the packaged window's --version does not give the licence: '$said'"
fi

if ((failures > 0)); then
  exit 1
fi
echo "$(basename "$deb"): $(wc -l <<<"$packaged") files; Depends: $depends"
