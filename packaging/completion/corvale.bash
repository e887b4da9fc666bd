# bash completion for dupo, erado and nidus.
#
# bash-completion loads this file under the name of the command being
# completed; it may also be sourced directly.  It needs nothing but bash.
#
# Completes options, long and short; the words an option's argument may
# be; directory names where an argument or operand names a directory; and
# file names elsewhere.  Long options may be abbreviated, as the programs
# allow, and an option's argument may follow as "--name=ARG" or as the
# next word.

# _corvale_long_name WORD OPTIONS: print the long option WORD abbreviates
# among OPTIONS (a list in which a trailing "=" marks a required
# argument), or WORD itself when it is no unique abbreviation.
_corvale_long_name() {
  local word=$1 option name found=""
  for option in $2; do
    name=${option%=}
    [[ $name == --* && $name == "$word"* ]] || continue
    if [[ $name == "$word" ]]; then
      printf '%s\n' "$name"
      return
    fi
    if [[ -n $found && $found != "$name" ]]; then
      printf '%s\n' "$word"
      return
    fi
    found=$name
  done
  printf '%s\n' "${found:-$word}"
}

# _corvale_short_needing_argument WORD ARGUMENT_OF: when WORD is a group
# of short options whose last letter takes its argument from the next
# word, print that option ("-S"); print nothing otherwise.
_corvale_short_needing_argument() {
  local word=$1 i letter kind
  [[ $word == -[!-]* ]] || return
  for ((i = 1; i < ${#word}; i++)); do
    letter=-${word:i:1}
    kind=$("$2" "$letter")
    if [[ -n $kind ]]; then
      # The rest of the word, if any, is the argument itself.
      ((i == ${#word} - 1)) && printf '%s\n' "$letter"
      return
    fi
  done
}

# _corvale_fill KIND PREFIX CUR: set COMPREPLY to what may stand at CUR
# for an argument of KIND ("files", "dirs", "text", "words W...", or
# "list W..." for words separated by commas);
# PREFIX is put in front of each reply.
_corvale_fill() {
  local -a kind
  read -r -a kind <<<"$1"
  local prefix=$2 cur=$3 i
  case ${kind[0]} in
    files | dirs)
      compopt -o filenames 2>/dev/null
      local flag=-f
      [[ ${kind[0]} == dirs ]] && flag=-d
      mapfile -t COMPREPLY < <(compgen "$flag" -- "$cur")
      ;;
    words)
      mapfile -t COMPREPLY < <(compgen -W "${kind[*]:1}" -- "$cur")
      ;;
    list)
      # The words before the last comma stay as they are.
      if [[ $cur == *,* ]]; then
        prefix=$prefix${cur%,*},
        cur=${cur##*,}
      fi
      mapfile -t COMPREPLY < <(compgen -W "${kind[*]:1}" -- "$cur")
      ;;
    *)
      COMPREPLY=()
      ;;
  esac
  if [[ -n $prefix ]]; then
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=$prefix${COMPREPLY[i]}
    done
  fi
}

# _corvale_complete OPTIONS ARGUMENT_OF OPERANDS: the completion for one
# program.  OPTIONS lists its options, a trailing "=" marking a long
# option that requires an argument.  ARGUMENT_OF is a function that
# prints the kind of argument an option takes ("dir", "text", "words W..."
# or "list W...", with "optional" in front when the argument is taken only
# after "="), or nothing for an option without one.  OPERANDS is the kind
# of the operands, "files" or "dirs".
_corvale_complete() {
  local options=$1 argument_of=$2 operands=$3
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" option="" prefix="" attached=0 i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # Everything after "--" is an operand.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _corvale_fill "$operands" "" "$cur"
      return 0
    fi
  done

  # Find the option whose argument the current word is, if any.  bash
  # splits "--name=ARG" into "--name", "=", "ARG" when "=" is in
  # COMP_WORDBREAKS, as it is by default.
  if [[ $cur == = && $prev == --?* ]]; then
    option=$prev cur="" attached=1
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --?* ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]} attached=1
  elif [[ $cur == --?*=* ]]; then
    option=${cur%%=*} prefix=${option}= cur=${cur#*=} attached=1
  elif [[ $prev == --?* && $prev != *=* ]]; then
    option=$prev
  elif [[ $prev == -[!-]* ]]; then
    option=$(_corvale_short_needing_argument "$prev" "$argument_of")
  fi

  if [[ -n $option ]]; then
    [[ $option == --* ]] && option=$(_corvale_long_name "$option" "$options")
    local kind
    kind=$("$argument_of" "$option")
    if [[ $kind == optional\ * ]]; then
      ((attached)) && kind=${kind#optional } || kind=""
    fi
    if [[ -n $kind ]]; then
      [[ $kind == dir ]] && kind=dirs
      _corvale_fill "$kind" "$prefix" "$cur"
      return 0
    fi
    if ((attached)); then
      # An argument given to an option that takes none: nothing fits.
      return 0
    fi
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
    return 0
  fi
  _corvale_fill "$operands" "" "$cur"
  return 0
}

_corvale_backup_words="none off numbered t existing nil simple never"
_corvale_preserve_words="mode ownership timestamps links xattr all"

_dupo_argument() {
  case $1 in
    --backup) printf '%s\n' "optional words $_corvale_backup_words" ;;
    --reflink) printf '%s\n' "optional words auto always never" ;;
    --sparse) printf '%s\n' "words never auto always" ;;
    --suffix | -S) printf '%s\n' text ;;
    --target-directory | -t) printf '%s\n' dir ;;
    --preserve) printf '%s\n' "optional list $_corvale_preserve_words" ;;
    --no-preserve) printf '%s\n' "list $_corvale_preserve_words" ;;
    # Older spelling of --backup=WORD, still accepted.
    --version-control | -V) printf '%s\n' "words $_corvale_backup_words" ;;
  esac
}

_dupo() {
  _corvale_complete "-a --archive --backup --backup= -b -d --no-dereference
    -f --force -i --interactive -H -l --link -L --dereference -n --no-clobber
    -p --preserve --preserve= --no-preserve= --parents -P --progress -r --reflink --reflink= --remove-destination
    --sparse= -R --recursive
    --strip-trailing-slashes -s --symbolic-link -S --suffix=
    -t --target-directory= -T --no-target-directory -u --update -v --verbose -x --one-file-system
    --help --version" _dupo_argument files
}

_erado_argument() {
  :
}

_erado() {
  _corvale_complete "-d --directory -f --force -i --interactive -I
    --one-file-system --preserve-root -r -R --recursive -v --verbose --help
    --version" _erado_argument files
}

_nidus_argument() {
  case $1 in
    --mode | -m) printf '%s\n' "words $_corvale_mode_words" ;;
  esac
}

# Common modes, octal and symbolic.
_corvale_mode_words="755 750 700 775 777 u=rwx,g=rx,o=rx u=rwx,g=rx,o= u=rwx,go= a=rwx"

# The argument of -m or --mode, completed from the whole word as typed:
# bash breaks words at the "=" of a symbolic mode, so the word it gives is
# only what follows the last of them. Returns 1 when the word is no mode.
_nidus_mode() {
  local line=${COMP_LINE:0:COMP_POINT}
  local word=${line##*[[:space:]]}
  local before=${line%"$word"}
  before=${before%"${before##*[![:space:]]}"}
  local previous=${before##*[[:space:]]} prefix=""
  if [[ $word == --mode=* ]]; then
    prefix=--mode=
  elif [[ $previous != -m && $previous != --mode ]]; then
    return 1
  fi
  mapfile -t COMPREPLY < <(compgen -W "$_corvale_mode_words" -- "${word#"$prefix"}")
  # What readline replaces starts after the last word-breaking character.
  local head=$word i
  while [[ -n $head && $COMP_WORDBREAKS != *"${head: -1}"* ]]; do head=${head%?}; done
  for i in "${!COMPREPLY[@]}"; do
    COMPREPLY[i]=$prefix${COMPREPLY[i]}
    COMPREPLY[i]=${COMPREPLY[i]:${#head}}
  done
  return 0
}

_nidus() {
  _nidus_mode && return 0
  _corvale_complete "-m --mode= -p --parents -v --verbose --help --version" \
    _nidus_argument dirs
}

complete -F _dupo dupo
complete -F _erado erado
complete -F _nidus nidus
