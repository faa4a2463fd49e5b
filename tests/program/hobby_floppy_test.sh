#!/usr/bin/env bash
# A hobby system's floppy, built twice: by its Makefile (mkfs.fat, dd of
# its boot sector, mmd and mcopy; hobby_floppy/Makefile) and by
# `sectorsmith-cli create` of one text layout (hobby_floppy/floppy.toml).
# The two images must be the same bytes, and fsck.fat must take ours.
# Exits 77 (skipped) when a tool the Makefile runs is missing.
# Usage: hobby_floppy_test.sh CLI BOOT_SECTOR FIXTURE SCRATCH
set -euo pipefail
cli=$1
boot=$2
fixture=$3
scratch=$4

PATH=$PATH:/usr/sbin:/sbin
for tool in make mkfs.fat fsck.fat dd mmd mcopy; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool not found (scripts/install-deps installs dosfstools and mtools)"
    exit 77
  fi
done

rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$fixture"/. "$scratch"/
cp "$boot" "$scratch/boot.bin"
# The kernel: 9000 bytes that are not all alike, so a misplaced cluster shows.
head -c 9000 /dev/urandom >"$scratch/kernel.bin"

# Both sides stamp every entry with this time; mtools reads it as local time.
export SOURCE_DATE_EPOCH=1700000000 TZ=UTC
make -s -C "$scratch" IMG=theirs.img >"$scratch/make.log" 2>&1 || {
  cat "$scratch/make.log"
  exit 1
}
"$cli" create "$scratch/floppy.toml" -o "$scratch/ours.img" -q

if ! cmp -s "$scratch/theirs.img" "$scratch/ours.img"; then
  echo "FAIL: the layout's image differs from the Makefile's; first differing bytes (offset, ours, theirs in octal):"
  cmp -l "$scratch/ours.img" "$scratch/theirs.img" | head -20 || true
  exit 1
fi
if ! fsck.fat -n "$scratch/ours.img" >"$scratch/fsck.log" 2>&1; then
  echo "FAIL: fsck.fat finds fault with the layout's image:"
  cat "$scratch/fsck.log"
  exit 1
fi
# The boot sector is the hobby system's own, whole.
if ! cmp -s -n 512 "$scratch/boot.bin" "$scratch/ours.img"; then
  echo "FAIL: sector 1 is not the boot sector given"
  exit 1
fi
echo "the layout gives the Makefile's $(stat -c %s "$scratch/ours.img") bytes"
