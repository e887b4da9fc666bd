#!/usr/bin/env bash
# Runs the usage examples of the README's quick start, as pasted, against
# the built programs in a scratch folder holding the files they name, and
# checks what each one did. Every example needs a check here, so an
# example added to the README without one fails until it gets one.
#
#   readme_examples_test.sh <README.md> <bin dir> <scratch dir>
#
# Exits 0 when every example passes, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1

readme=$1 bin_dir=$2 scratch=$3

# The commands of the sh blocks of the "Quick start" section, one a line,
# their comments cut off; lines that are only comments are left out.
examples() {
  awk '/^## / { inside = ($0 == "## Quick start") }
       inside && /^```sh$/ { block = 1; next }
       inside && /^```$/ { block = 0; next }
       inside && block {
         sub(/[ \t]+#.*$/, ""); sub(/^#.*$/, "")
         if ($0 != "") print
       }' "$readme"
}

# The files the examples work on.
setup() {
  fresh_dir "$scratch"
  cd "$scratch" || exit 1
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

mode_of() { stat -c %A "$1" 2>&1; }
content_of() { cat -- "$1" 2>&1; }
gone() { if [[ -e $1 || -L $1 ]]; then echo present; else echo gone; fi; }

# check COMMAND: what the example COMMAND must have done.
check() {
  case $1 in
    "dupo notes.txt notes-copy.txt")
      expect "$1: the copy" "$(content_of notes-copy.txt)" notes ;;
    "dupo -R -p --backup=numbered src backup")
      expect "$1: a" "$(content_of backup/a)" a
      expect "$1: sub/b" "$(content_of backup/sub/b)" b ;;
    "nidus archive && dupo --parents docs/2026/report.txt archive")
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

setup
count=0
while IFS= read -r command; do
  count=$((count + 1))
  # Every question gets yes; the programs come from the build.
  output=$(yes y 2>/dev/null | head -n 100 |
             (umask 022 && PATH="$bin_dir:$PATH" bash -c "$command") 2>&1)
  status=$?
  expect "$command runs" "$status" 0
  if ((status != 0)); then
    echo "$output"
  fi
  check "$command"
done < <(examples)
expect "examples found" "$((count >= 10))" 1

finish
