#!/usr/bin/env bash
# The options answer before any window or display connection: -h, --help, -V and --version
# exit 0, any other argument prints one line and the usage to standard error and exits 2; they
# do so where no display can be opened, while a start without arguments fails for lack of one.
# info_options.sh MAGNIFIER VERSION
set -u
bin=$1
version=$2
failed=0

usage="Usage: magnifier [-h | --help | -V | --version]"

# case: expected exit status, the stream that must hold the line (out or err), the line,
# DISPLAY ("-" for unset), arguments
run_case() {
  local status=$1 stream=$2 line=$3 display=$4
  shift 4
  local out err rc
  err=$(mktemp)
  if [ "$display" = - ]; then
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$@" 2>"$err")
  else
    out=$(env -u WAYLAND_DISPLAY DISPLAY="$display" "$bin" "$@" 2>"$err")
  fi
  rc=$?
  local text=$out
  [ "$stream" = err ] && text=$(cat "$err")
  if [ "$rc" -ne "$status" ] || ! grep -qxF -- "$line" <<<"$text"; then
    echo "FAILED: magnifier $* (DISPLAY $display): exit $rc, standard output:"
    echo "$out"
    echo "standard error:"
    cat "$err"
    failed=1
  fi
  # An error starts with its one line, then the usage; an answer writes no error.
  if [ "$status" -eq 2 ] && [ "$(sed -n 2p "$err")" != "$usage" ]; then
    echo "FAILED: magnifier $*: the usage does not follow the error's one line"
    failed=1
  fi
  if [ "$status" -eq 0 ] && [ -s "$err" ]; then
    echo "FAILED: magnifier $*: wrote to standard error"
    failed=1
  fi
  rm -f "$err"
}

run_case 0 out "magnifier $version" - --version
run_case 0 out "magnifier $version" :4711 -V
run_case 0 out "$usage" - --help
run_case 0 out "$usage" :4711 -h --version
run_case 0 out "magnifier $version" - -V -h
run_case 2 err 'magnifier: unknown option "--bogus"' :4711 --bogus
run_case 2 err 'magnifier: unknown option "-x"' - --version -x
run_case 2 err 'magnifier: unexpected argument "extra"' - extra --help
run_case 1 err 'magnifier: cannot open the X display ":4711"' :4711

# A display name from outside is shown escaped and cut: not 100 KB, no escape byte.
long=$(printf ':4711\033[2J%*s' 102400 '' | tr ' ' x)
run_case 1 err "magnifier: cannot open the X display \":4711\\x1b[2J$(printf '%*s' 244 '' | tr ' ' x)…\"" \
  "$long"

# Nothing else on standard output: a script can read the version from it.
[ "$(env -u DISPLAY "$bin" --version 2>/dev/null | wc -l)" -eq 1 ] ||
  { echo "FAILED: --version printed more than one line"; failed=1; }
exit $failed
