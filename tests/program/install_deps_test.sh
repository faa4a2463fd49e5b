#!/usr/bin/env bash
# scripts/install-deps against stand-ins for id, dpkg-query, sudo and
# apt-get: what it runs, what it prints and how it ends, for each way the
# install can go.
# Usage: install_deps_test.sh SCRIPT SCRATCH
set -euo pipefail
script=$1
scratch=$2
bash=$(command -v bash)

rm -rf "$scratch"
stubs=$scratch/stubs
mkdir -p "$stubs"
stub() {
  printf '#!%s\n%s\n' "$bash" "$2" >"$stubs/$1"
  chmod +x "$stubs/$1"
}
stub id '[[ $1 == -u ]] && echo "$STUB_UID"'
stub dpkg-query 'for missing in $STUB_MISSING; do [[ ${!#} == "$missing" ]] && exit 1; done
printf "install ok installed"'
stub apt-get 'echo "apt-get $*" >>"$STUB_LOG"
[[ $1 == update && $STUB_APT == offline ]] && { echo "E: the archive cannot be reached" >&2; exit 100; }
exit 0'
stub sudo 'echo "sudo $*" >>"$STUB_LOG"
[[ $STUB_SUDO == refuses ]] && { echo "Sorry, user dev may not run sudo on box." >&2; exit 1; }
exec "$@"'
# The same stand-ins with no sudo among them.
mkdir -p "$scratch/nosudo"
for tool in id dpkg-query apt-get; do ln -s "$stubs/$tool" "$scratch/nosudo/$tool"; done

install="apt-get install -y --no-install-recommends cmake dpkg-dev"
failures=0

# name | uid | missing | sudo | apt | stubs | exit | stderr holds (one per ';') | runs
cases=(
  "all present|1000||works|works|$stubs|0||"
  "sudo refuses|1000|cmake dpkg-dev|refuses|works|$stubs|1|Sorry, user dev may not run sudo on box.;Install them with: sudo apt-get update && sudo $install|sudo apt-get update -qq"
  "no sudo|1000|cmake dpkg-dev|works|works|$scratch/nosudo|1|Sectorsmith needs these packages: cmake dpkg-dev;Install them with: sudo apt-get update && sudo $install|"
  "root, archive offline|0|cmake dpkg-dev|works|offline|$stubs|1|E: the archive cannot be reached;Install them with: apt-get update && $install|apt-get update -qq"
  "sudo works|1000|cmake dpkg-dev|works|works|$stubs|0||sudo apt-get update -qq;apt-get update -qq;sudo $install;$install"
  "root|0|cmake|works|works|$stubs|0||apt-get update -qq;apt-get install -y --no-install-recommends cmake"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name uid missing sudo apt path code errors runs <<<"$row"
  log=$scratch/log
  : >"$log"
  set +e
  STUB_UID=$uid STUB_MISSING=$missing STUB_SUDO=$sudo STUB_APT=$apt STUB_LOG=$log PATH=$path \
    "$bash" "$script" >"$scratch/out" 2>"$scratch/err"
  status=$?
  set -e
  problems=()
  ((status == code)) || problems+=("exit $status, not $code")
  IFS=';' read -ra wanted <<<"$errors"
  for line in "${wanted[@]}"; do
    grep -qxF -- "$line" "$scratch/err" || problems+=("stderr lacks: $line")
  done
  if ((code == 0)) && [[ -s $scratch/err ]]; then problems+=("stderr is not empty"); fi
  expected_runs=$(tr ';' '\n' <<<"$runs")
  [[ $(cat "$log") == "$expected_runs" ]] || problems+=("ran: $(tr '\n' ';' <"$log"), not: $runs")
  if [[ -z $missing && -s $scratch/out ]]; then problems+=("printed something with nothing missing"); fi
  if ((${#problems[@]} > 0)); then
    failures=$((failures + 1))
    echo "FAIL $name:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    sed 's/^/  stderr: /' "$scratch/err" >&2
  else
    echo "ok $name"
  fi
done

((failures == 0))
