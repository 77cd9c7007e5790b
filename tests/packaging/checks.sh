# Sourced by the package's test scripts: one line per check, and the
# verdict at the end.
failures=0
check() { # check "what" command...
  local what="$1"
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}
fails() { ! "$@"; }
equals() { [ "$1" = "$2" ] || { echo "      got '$1', want '$2'"; return 1; }; }
# Exits non-zero when any check failed.
checks_done() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
  echo "all checks passed"
}
