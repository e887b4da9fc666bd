# Helpers shared by the packaging tests; sourced, not run.

passed=0 failed=0

# expect NAME GOT WANTED: one check, counted and reported on failure.
expect() {
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    echo "FAIL $1: expected \"$3\", got \"$2\""
    failed=$((failed + 1))
  fi
}

# run_logged LOG WHAT COMMAND...: run COMMAND with its output in LOG; on
# failure show the log and end the test.
run_logged() {
  local log=$1 what=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: $what"
    exit 1
  fi
}

# fresh_dir DIR: DIR made anew and empty.
fresh_dir() {
  cmake -E rm -rf "$1" && cmake -E make_directory "$1" || exit 1
}

# skip NAME REASON: the test NAME ends as skipped (status 77), saying why;
# the reason also goes to CORVALE_SKIP_LOG when that is set, for the list
# that ends a ctest run.
skip() {
  echo "skipped: $2"
  if [[ -n ${CORVALE_SKIP_LOG:-} ]]; then
    echo "$1: $2" >>"$CORVALE_SKIP_LOG"
  fi
  exit 77
}

# finish: the summary line, and the exit status of the test.
finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
  exit
}
