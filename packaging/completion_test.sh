#!/usr/bin/env bash
# Calls the completion functions as bash would, with COMP_WORDS and
# COMP_CWORD set, and checks COMPREPLY.
#
#   completion_test.sh <completion script> <bin dir> <scratch dir>
#
# Exits 0 when every case passes, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1

script=$1 bin_dir=$2 scratch=$3

# shellcheck source=completion/corvale.bash
source "$script" || exit 1

fresh_dir "$scratch"
cmake -E make_directory "$scratch/docs" "$scratch/drafts" || exit 1
cd "$scratch" || exit 1
: >notes.txt
: >"my file.txt"
: >-draft.txt
: >"docs/plan.txt"

# check NAME EXPECTED WORD...: complete the last WORD of the command line
# WORD... and compare the replies, sorted and one per line, with EXPECTED
# (replies separated by "|", in any order).
check() {
  local name=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  # The line as typed: an "=" that bash split off joins its neighbours.
  COMP_LINE=$1
  local i
  for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
    if [[ ${COMP_WORDS[i]} == = || ${COMP_WORDS[i - 1]} == = ]]; then
      COMP_LINE+=${COMP_WORDS[i]}
    else
      COMP_LINE+=" ${COMP_WORDS[i]}"
    fi
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local function
  function=$(complete -p "$1" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  if [[ -z $function ]]; then
    echo "FAIL $name: no completion registered for $1"
    failed=$((failed + 1))
    return
  fi
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  want=$(tr '|' '\n' <<<"$expected" | LC_ALL=C sort)
  if [[ $got == "$want" ]]; then
    passed=$((passed + 1))
  else
    echo "FAIL $name: completing in: $*"
    echo "  expected: $(tr '\n' '|' <<<"$want")"
    echo "  got:      $(tr '\n' '|' <<<"$got")"
    failed=$((failed + 1))
  fi
}

backup_words="none|off|numbered|t|existing|nil|simple|never"
all_files="notes.txt|my file.txt|-draft.txt|docs|drafts"

# Option names, whole and abbreviated.
check "long option with argument" "--sparse=" dupo --sp
check "long options sharing a prefix" "--backup|--backup=" dupo --back
check "long options with a common start" "--recursive|--reflink|--reflink=|--remove-destination" dupo --re
check "erado's long options" "--recursive" erado --rec
check "nidus's long options" "--parents" nidus --pa
check "long option alone in its prefix" "--progress" dupo --pro

# Words of --sparse and --backup: after "=", split off as bash does by
# default, not split off, and as the next word.
check "sparse words after =" "never|auto|always" dupo --sparse =
check "sparse words, prefix" "auto|always" dupo --sparse = a
check "sparse words, abbreviated option" "auto|always" dupo --spa = a
check "sparse words, = not a word break" "--sparse=auto|--sparse=always" dupo --sparse=a
check "sparse word as the next word" "never|auto|always" dupo --sparse ""
check "backup words after =" "$backup_words" dupo --backup = ""
check "backup words, prefix" "none|numbered|nil|never" dupo --backup = n
check "backup takes no next word" "$all_files" dupo --backup ""
check "older spelling of --backup" "$backup_words" dupo -V ""
check "reflink words after =" "auto|always|never" dupo --reflink = ""
check "reflink words, prefix" "auto|always" dupo --reflink = a
check "reflink words, = not a word break" "--reflink=auto|--reflink=always" dupo --reflink=a
check "reflink takes no next word" "$all_files" dupo --reflink ""
preserve_words="mode|ownership|timestamps|links|xattr|all"
check "preserve words after =" "$preserve_words" dupo --preserve = ""
check "preserve words, prefix" "timestamps" dupo --pres = t
check "preserve takes no next word" "$all_files" dupo --preserve ""
check "no-preserve word as the next word" "$preserve_words" dupo --no-preserve ""
check "no-preserve words, abbreviated option" "links" dupo --no-p = l
check "preserve list after a comma" "mode,timestamps" dupo --preserve = mode,t
check "preserve list, = not a word break" "--no-preserve=mode,x,all" dupo --no-preserve=mode,x,a

# Free text: a suffix completes to nothing.
check "suffix" "" dupo -S ""
check "suffix after a group" "" dupo -pS ""
check "suffix attached to its letter" "$all_files" dupo -Sx ""
check "suffix, long" "" dupo --suffix = ""

# Modes, octal and symbolic; what follows the last "=" replaces bash's word.
mode_words="755|750|700|775|777|u=rwx,g=rx,o=rx|u=rwx,g=rx,o=|u=rwx,go=|a=rwx"
check "mode" "$mode_words" nidus -m ""
check "mode, long" "$mode_words" nidus --mode = ""
check "octal mode, prefix" "755|750|700|775|777" nidus -m 7
check "symbolic mode after its =" "rwx,g=rx,o=rx|rwx,g=rx,o=|rwx,go=" nidus -m u = rwx
check "symbolic mode of --mode=" "rwx,go=" nidus --mode = u = rwx,go
check "mode after other options" "a=rwx" nidus -p -m a
check "option that takes no argument given one" "" erado --force = ""

# Directories only where a directory is named.
check "target directory after =" "docs|drafts" dupo --target-directory = d
check "target directory as the next word" "docs|drafts" dupo --target-directory ""
check "target directory, abbreviated" "docs|drafts" dupo --targ = ""
check "target directory after -t" "docs|drafts" dupo -t ""
check "target directory after a group ending in -t" "docs|drafts" dupo -at d
check "nidus operands" "docs|drafts" nidus ""
check "nidus operand after -p" "docs|drafts" nidus -p d

# File names elsewhere, whole, with a blank, and inside a directory.
check "dupo operand" "notes.txt" dupo n
check "name with a blank" "my file.txt" dupo -R my
check "name inside a directory" "docs/plan.txt" erado docs/
check "operand after an option without argument" "$all_files" erado -f ""
check "words after -- are operands" "-draft.txt" erado -- -
check "option-like operand" "-draft.txt" dupo notes.txt -- -d

# help_options PROGRAM: the options in the first column of PROGRAM's
# --help, one a line, as completion offers them: "--name=" for one that
# requires an argument, both "--name" and "--name=" for an optional one.
help_options() {
  local line word
  "$bin_dir/$1" --help | grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' |
    while read -r line; do
      for word in ${line//,/ }; do
        case $word in
          -*\[=*) printf '%s\n' "${word%%\[=*}" "${word%%\[=*}=" ;;
          -*=*) printf '%s\n' "${word%%=*}=" ;;
          -*) printf '%s\n' "$word" ;;
        esac
      done
    done
}

# Options completion offers ahead of the program's --help.
declare -A ahead=([dupo]="--reflink --reflink=" [erado]="" [nidus]="")

# Each program offers exactly the options its --help lists.
for program in dupo erado nidus; do
  expected=$({ help_options "$program"; printf '%s\n' ${ahead[$program]}; } | sed '/^$/d' | LC_ALL=C sort -u |
    tr '\n' '|')
  check "$program offers the options of its --help" "${expected%|}" "$program" -
done

finish
