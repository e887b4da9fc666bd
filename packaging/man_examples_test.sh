#!/usr/bin/env bash
# Runs the examples of nidus's manual page and checks that each directory
# they make gets the permissions the page gives for it. Each example in the
# EXAMPLES section is a description naming the permissions (such as
# rwxr-x---) and then the command, as ".B nidus ..." after ".IP".
#
#   man_examples_test.sh <nidus.h2m> <bin dir> <scratch dir>
#
# Exits 0 when every example passes, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1

page=$1 bin_dir=$2 scratch=$3

# The EXAMPLES section as lines "PERMISSIONS<tab>COMMAND", the roff
# escapes of "-" undone.
examples() {
  sed -n '/^\[EXAMPLES\]/,/^\[/p' "$page" | sed 's/\\-/-/g' |
    awk '/^[.]B nidus / { sub(/^[.]B /, ""); print wanted "\t" $0; wanted = ""; next }
         { if (match($0, /[r-][w-][x-][r-][w-][x-][r-][w-][x-]/)) wanted = substr($0, RSTART, RLENGTH) }'
}

count=0
while IFS=$'\t' read -r wanted command; do
  count=$((count + 1))
  if [[ -z $wanted ]]; then
    echo "FAIL $command: its description names no permissions"
    failed=$((failed + 1))
    continue
  fi
  fresh_dir "$scratch"
  read -ra words <<<"$command"
  # -p makes every missing parent of the operand, and all get the mode.
  made=("${words[-1]}")
  if [[ " ${words[*]} " == *" -p "* ]]; then
    while [[ ${made[0]} == */* ]]; do made=("${made[0]%/*}" "${made[@]}"); done
  fi
  output=$(cd "$scratch" && umask 022 && "$bin_dir/nidus" "${words[@]:1}" 2>&1)
  expect "$command runs" "$?" 0
  for name in "${made[@]}"; do
    expect "$command makes $name" "$(stat -c %A "$scratch/$name" 2>&1)" "d$wanted"
  done
  if [[ " ${words[*]} " == *" -v "* ]]; then
    expect "$command says so" "$output" "nidus: created directory \`${words[-1]}'"
  fi
done < <(examples)
expect "examples found" "$((count > 0))" 1

finish
