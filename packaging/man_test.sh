#!/usr/bin/env bash
# Renders each generated manual page and checks it against the program's
# own --help: every long option and every usage line must be there, each
# option line must have become a tagged paragraph, and the hand-written
# sections must be in.
#
#   man_test.sh <directory of the pages> <bin dir>
#
# Exits 0 when every page passes, 77 (skipped) when the pages were not
# built or nothing here can render them, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1

man_dir=$1 bin_dir=$2

if [[ ! -f $man_dir/dupo.1 ]]; then
  skip packaging.man_pages "no manual pages in $man_dir (the build found no help2man: Debian package help2man)"
fi

# render PAGE: the page as plain text, 80 columns wide.
if command -v man >/dev/null; then
  render() { MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$1" 2>&1; }
elif command -v groff >/dev/null; then
  render() { LC_ALL=C.UTF-8 groff -man -Tutf8 -rLL=80n -P -cbou "$1" 2>&1; }
else
  skip packaging.man_pages "neither man (Debian package man-db) nor groff (groff-base) is installed"
fi

# What the hand-written part of each page must describe: environment
# variables, and the older option spellings that --help leaves out.
declare -A environment=(
  [dupo]="SIMPLE_BACKUP_SUFFIX VERSION_CONTROL POSIXLY_CORRECT"
  [erado]="POSIXLY_CORRECT"
  [nidus]="POSIXLY_CORRECT"
)
declare -A unlisted_options=([dupo]="--path --version-control" [erado]="" [nidus]="")

# section TEXT NAME: the body of the rendered section NAME.
section() {
  awk -v name="$2" '/^[A-Z]/ { inside = ($0 == name); next } inside' <<<"$1"
}

for program in dupo erado nidus; do
  page=$man_dir/$program.1
  text=$(render "$page")
  help=$("$bin_dir/$program" --help)
  problems=()

  # Long options, wherever --help names them: the option table and the
  # paragraphs after it.  Rendered hyphens must stay plain "-", or the
  # names could not be found or copied from the page.
  for option in $(grep -oE -- '--[a-z][-a-z]*' <<<"$help" | sort -u) ${unlisted_options[$program]}; do
    grep -qF -- "$option" <<<"$text" || problems+=("option $option missing")
  done

  # Every form of the usage becomes a synopsis line.
  while read -r usage; do
    section "$text" SYNOPSIS | grep -qF -- "$usage" || problems+=("usage line missing: $usage")
  done < <(sed -nE 's/^(Usage:|  or:) +//p' <<<"$help")

  # Commands that --help shows on lines of their own stay on lines of
  # their own.
  while read -r command; do
    grep -qxF -- "$command" <<<"$(sed -E 's/^ +//; s/ +$//' <<<"$text")" ||
      problems+=("command not on a line of its own: $command")
  done < <(sed -nE "s/^ +($program .*)/\\1/p" <<<"$help")

  # An option line help2man did not recognise becomes a hanging paragraph
  # with its description run into the option's name.
  if grep -q '^\.HP' "$page"; then
    problems+=("option line left untagged: $(grep -A1 '^\.HP' "$page" | grep -v '^\.HP' | head -1)")
  fi

  for name in NAME DESCRIPTION EXAMPLES "EXIT STATUS" "SEE ALSO"; do
    [[ -n $(section "$text" "$name") ]] || problems+=("no section $name")
  done
  section "$text" NAME | grep -q "^ *$program - manual page for" &&
    problems+=("the name line is help2man's placeholder")
  section "$text" EXAMPLES | grep -qE "^ +$program " || problems+=("no example command")
  for variable in ${environment[$program]}; do
    section "$text" ENVIRONMENT | grep -qx " *$variable" || problems+=("$variable not under ENVIRONMENT")
  done
  grep -q "^corvale 4\.1 " <<<"$text" || problems+=("no package version in the footer")
  if grep -qE '^(troff|groff|man|mandoc):|warning:' <<<"$text"; then
    problems+=("the renderer complained: $(grep -E '^(troff|groff|man|mandoc):|warning:' <<<"$text" | head -1)")
  fi

  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf "FAIL $program: %s\n" "${problems[@]}"
  fi
done

finish
