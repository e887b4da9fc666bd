#!/usr/bin/env bash
# Runs the usage examples of the README's quick start, as pasted and in
# order, against the built programs in one scratch folder holding the files
# they name, and checks what each one did (examples.sh). Every example
# needs a check there, so an example added to the README without one fails
# until it gets one.
#
#   readme_examples_test.sh <README.md> <bin dir> <scratch dir>
#
# Exits 0 when every example passes, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1
source "$(dirname "$0")/examples.sh" || exit 1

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

example_files "$scratch"
count=0
while IFS= read -r command; do
  count=$((count + 1))
  run_example "$command"
  check_example "$command"
done < <(examples)
expect "examples found" "$((count >= 10))" 1

finish
