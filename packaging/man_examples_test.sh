#!/usr/bin/env bash
# Runs the examples of each manual page, as pasted and in order, in one
# scratch folder per page holding the files they name (examples.sh), and
# checks what each did. An example is the command after ".IP" in the
# EXAMPLES section, as ".B <program> ...". nidus's examples name in their
# descriptions the permissions (such as rwxr-x---) that each directory
# made gets, and are checked against them; the others' are checked as the
# README's are.
#
#   man_examples_test.sh <directory of the .h2m pages> <bin dir> <scratch dir>
#
# Exits 0 when every example passes, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1
source "$(dirname "$0")/examples.sh" || exit 1

pages=$1 bin_dir=$2 scratch=$3

# The EXAMPLES section of page $1 as lines "PERMISSIONS<US>COMMAND" (US,
# the unit separator, is in no example), the roff escapes of "-" undone;
# PERMISSIONS is the last named in the description before the command, or
# empty.
examples() {
  sed -n '/^\[EXAMPLES\]/,/^\[/p' "$pages/$1.h2m" | sed 's/\\-/-/g' |
    awk -v program="$1" '
      $0 ~ "^[.]B " program " " { sub(/^[.]B /, ""); print wanted "\037" $0; wanted = ""; next }
      { if (match($0, /[r-][w-][x-][r-][w-][x-][r-][w-][x-]/)) wanted = substr($0, RSTART, RLENGTH) }'
}

# check_nidus_example PERMISSIONS COMMAND: every directory COMMAND made
# (with -p, each parent of its operand too) has PERMISSIONS, and -v said so.
check_nidus_example() {
  local wanted=$1 command=$2 name
  if [[ -z $wanted ]]; then
    echo "FAIL $command: its description names no permissions"
    failed=$((failed + 1))
    return
  fi
  local -a words made
  read -ra words <<<"$command"
  made=("${words[-1]}")
  if [[ " ${words[*]} " == *" -p "* ]]; then
    while [[ ${made[0]} == */* ]]; do made=("${made[0]%/*}" "${made[@]}"); done
  fi
  for name in "${made[@]}"; do
    expect "$command makes $name" "$(mode_of "$name")" "d$wanted"
  done
}

for program in dupo erado nidus; do
  example_files "$scratch/$program"
  # The page names it as an existing directory.
  cmake -E make_directory archive || exit 1
  count=0
  while IFS=$'\037' read -r wanted command; do
    count=$((count + 1))
    run_example "$command"
    if [[ $program == nidus ]]; then
      check_nidus_example "$wanted" "$command"
    else
      check_example "$command"
    fi
  done < <(examples "$program")
  expect "$program: examples found" "$((count > 0))" 1
  cd / || exit 1
done

finish
