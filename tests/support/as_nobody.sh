#!/usr/bin/env bash
# Runs a test program once more as the unprivileged user nobody. Root reads
# every file, so the checks of files that cannot be read skip themselves as
# root; run as nobody, they must run, and pass.
#
# The program is copied into a folder of its own under /tmp, since the build
# tree may lie where nobody cannot enter (a clone under /root), and nobody
# gets a temporary folder of its own there. The run fails, saying why, when
# nobody still cannot run the copy or write that folder, and when a check
# skipped itself all the same.
# Usage: as_nobody.sh PROGRAM [ARGUMENT...]
set -euo pipefail
program=$1
shift

if [[ $(id -u) -ne 0 ]]; then
  echo "not run as root: the ordinary run of $(basename "$program") already runs every check"
  exit 77 # skipped (SKIP_RETURN_CODE)
fi
fail() {
  echo "as_nobody: $*" >&2
  exit 1
}
command -v setpriv >/dev/null || fail "missing setpriv (util-linux)"
id nobody >/dev/null 2>&1 || fail "there is no user nobody to run $(basename "$program") as"
as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)

stage=$(mktemp -d /tmp/sectorsmith-as-nobody-XXXXXX)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
run=$stage/$(basename "$program")
cp "$program" "$run"
chmod 755 "$run"
home=$stage/home
mkdir -m 700 "$home"
chown nobody "$home"

# The sanitizers read their suppression files as nobody too.
for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  options=${!var:-}
  [[ $options =~ suppressions=([^:]+) ]] || continue
  file=${BASH_REMATCH[1]}
  cp "$file" "$stage/$var.supp" || fail "cannot copy the suppressions in $var: $file"
  chmod 644 "$stage/$var.supp"
  export "$var=${options/suppressions=$file/suppressions=$stage/$var.supp}"
done

if ! "${as_nobody[@]}" test -r "$run" -a -x "$run" -a -w "$home"; then
  fail "nobody cannot run $run or write $home, so the checks that root skips did not run"
fi

cd "$home"
status=0
HOME=$home TMPDIR=$home XDG_RUNTIME_DIR=$home "${as_nobody[@]}" "$run" "$@" 2>&1 |
  tee "$stage/output" || status=$?
((status == 0)) || fail "$(basename "$program") failed as nobody (exit status $status)"
# GoogleTest's and Qt Test's marks of a skipped check.
if grep -E '^\[  SKIPPED \]|^SKIP   :' "$stage/output" >/dev/null; then
  fail "as nobody, checks of $(basename "$program") still skipped themselves, so they did not run"
fi
echo "as_nobody: $(basename "$program") ran every check as nobody"
