# The files the README's and the manual pages' examples work on, and what
# each example must have done; sourced by readme_examples_test.sh and
# man_examples_test.sh, after testing.sh.

# example_files DIR: DIR made anew, holding the files the examples name.
example_files() {
  fresh_dir "$1"
  cd "$1" || exit 1
  printf 'notes\n' >notes.txt
  cmake -E make_directory src/sub docs/2026 photos/album build-old/obj || exit 1
  printf 'a\n' >src/a
  printf 'b\n' >src/sub/b
  printf 'report\n' >docs/2026/report.txt
  printf 'one\n' >photos/p1.jpg
  printf 'two\n' >photos/album/p2.jpg
  printf 'log\n' >old.log
  printf 'o\n' >build-old/obj/x.o
  printf 'draft\n' >./-draft.txt
}

# run_example COMMAND: COMMAND as pasted, in the current directory, every
# question answered yes, the programs from $bin_dir; its output and
# status are reported when it fails. Returns its status.
run_example() {
  local output status
  output=$(yes y 2>/dev/null | head -n 100 |
             (umask 022 && PATH="$bin_dir:$PATH" bash -c "$1") 2>&1)
  status=$?
  expect "$1 runs" "$status" 0
  if ((status != 0)); then
    echo "$output"
  fi
  return "$status"
}

mode_of() { stat -c %A "$1" 2>&1; }
content_of() { cat -- "$1" 2>&1; }
gone() { if [[ -e $1 || -L $1 ]]; then echo present; else echo gone; fi; }

# check_example COMMAND: what the example COMMAND must have done. An
# example without a check fails, so that each new one gets one.
check_example() {
  case $1 in
    "dupo notes.txt notes-copy.txt")
      expect "$1: the copy" "$(content_of notes-copy.txt)" notes ;;
    "dupo -R -p --backup=numbered src/. backup")
      expect "$1: a" "$(content_of backup/a)" a
      expect "$1: sub/b" "$(content_of backup/sub/b)" b
      # Run again, as the text says, after src/a changed: the old copy is
      # kept under its numbered name.
      printf 'a2\n' >src/a
      run_example "$1"
      expect "$1, again: a" "$(content_of backup/a)" a2
      expect "$1, again: a.~1~" "$(content_of backup/a.~1~)" a
      expect "$1, again: nothing nested" "$(gone backup/src)" gone ;;
    "nidus archive && dupo --parents docs/2026/report.txt archive" | \
      "dupo --parents docs/2026/report.txt archive")
      expect "$1: the copy" "$(content_of archive/docs/2026/report.txt)" report ;;
    "dupo -a --progress photos photos-copy")
      expect "$1: p1" "$(content_of photos-copy/p1.jpg)" one
      expect "$1: album/p2" "$(content_of photos-copy/album/p2.jpg)" two ;;
    "erado old.log")
      expect "$1" "$(gone old.log)" gone ;;
    "erado -r -i build-old")
      expect "$1" "$(gone build-old)" gone ;;
    "erado -f -- -draft.txt missing.txt")
      expect "$1" "$(gone ./-draft.txt)" gone ;;
    "nidus -p projects/2026/draft")
      expect "$1: projects" "$(mode_of projects)" drwxr-xr-x
      expect "$1: draft" "$(mode_of projects/2026/draft)" drwxr-xr-x ;;
    "nidus -m 750 private")
      expect "$1" "$(mode_of private)" drwxr-x--- ;;
    "nidus -v -m u=rwx,g=rx,o= shared")
      expect "$1" "$(mode_of shared)" drwxr-x--- ;;
    *)
      echo "FAIL $1: this test has no check for the example"
      failed=$((failed + 1)) ;;
  esac
}
