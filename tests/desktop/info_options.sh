#!/usr/bin/env bash
# --help and --version answer and exit 0 before any window or display connection: they work
# where no display can be opened, while the same start without them fails for lack of one.
# info_options.sh MAGNIFIER VERSION
set -u
bin=$1
version=$2
failed=0

# case: expected exit status, a line the output must hold, DISPLAY ("-" for unset), arguments
run_case() {
  local status=$1 line=$2 display=$3
  shift 3
  local out rc
  if [ "$display" = - ]; then
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$@" 2>&1)
  else
    out=$(env -u WAYLAND_DISPLAY DISPLAY="$display" "$bin" "$@" 2>&1)
  fi
  rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qxF -- "$line" <<<"$out"; then
    echo "FAILED: magnifier $* (DISPLAY $display): exit $rc, output:"
    echo "$out"
    failed=1
  fi
}

run_case 0 "magnifier $version" - --version
run_case 0 "magnifier $version" :4711 --version
run_case 0 "magnifier $version" - --bogus --version extra
run_case 0 "Usage: magnifier [--help | --version]" - --help
run_case 0 "There are no other options; any other argument is ignored." :4711 --help --version
run_case 1 'magnifier: cannot open the X display ":4711"' :4711
run_case 1 'magnifier: cannot open the X display ":4711"' :4711 --bogus

# A display name from outside is shown escaped and cut: not 100 KB, no escape byte.
long=$(printf ':4711\033[2J%*s' 102400 '' | tr ' ' x)
run_case 1 "magnifier: cannot open the X display \":4711\\x1b[2J$(printf '%*s' 244 '' | tr ' ' x)…\"" \
  "$long"

# Nothing else on standard output: a script can read the version from it.
[ "$(env -u DISPLAY "$bin" --version 2>/dev/null | wc -l)" -eq 1 ] ||
  { echo "FAILED: --version printed more than one line"; failed=1; }
exit $failed
