#!/usr/bin/env bash
# Installs this build tree under a scratch prefix and checks that the
# programs, their manual pages and their bash, zsh and fish completion land
# in the standard directories and work from there.
#
#   install_test.sh <build dir> <scratch dir> <directory of the pages> <version>
#
# Exits 0 when everything passes, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1

build=$1 scratch=$2 man_dir=$3 version=$4
prefix=$scratch/prefix

fresh_dir "$scratch"
# One component, so that the build tree's own install_manifest.txt, which
# the uninstall target reads, stays that of the user's installation.
run_logged "$scratch/install.log" "cmake --install failed" \
  cmake --install "$build" --prefix "$prefix" --component Unspecified

for program in dupo erado nidus; do
  expect "$program runs from the prefix" "$("$prefix/bin/$program" --version | head -1)" \
    "$program (corvale) $version"
  # The licence is where --version says it is, under the prefix.
  licence=$("$prefix/bin/$program" --version | grep -o 'share/doc/[^ ]*')
  expect "$program --version names the licence" "$(head -1 "$prefix/${licence:-none}" 2>&1)" \
    "MIT License"
  # The completion registers its function when bash-completion loads it
  # under the program's name.
  expect "$program completion" \
    "$(bash -c 'source "$1" && complete -p "$2"' _ \
      "$prefix/share/bash-completion/completions/$program" "$program")" \
    "complete -F _$program $program"
  # zsh and fish find a command's completion by the file's name; its
  # first line tells zsh which command it serves. Outside /usr, zsh looks
  # in the prefix's site-functions.
  expect "$program zsh completion" \
    "$(head -1 "$prefix/share/zsh/site-functions/_$program" 2>&1)" "#compdef $program"
  if command -v fish >/dev/null; then
    expect "$program fish completion" \
      "$(HOME=$scratch XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch \
        fish --no-config -c 'source $argv[1]; complete -c $argv[2]' \
        "$prefix/share/fish/vendor_completions.d/$program.fish" "$program" | grep -c -- '-l help ')" 1
  else
    expect "$program fish completion" \
      "$([[ -f $prefix/share/fish/vendor_completions.d/$program.fish ]] && echo there)" there
  fi
  if [[ -f $man_dir/$program.1 ]]; then
    page=$prefix/share/man/man1/$program.1
    expect "$program page" "$(cmake -E compare_files "$man_dir/$program.1" "$page" && echo same)" same
    if command -v man >/dev/null; then
      expect "$program page found by man" "$(MANPATH=$prefix/share/man man -w "$program")" "$page"
    fi
  else
    echo "note: no manual page of $program was built, so none is checked"
  fi
done

# The installed programs do their work: make a tree, copy it, remove both.
work() {
  cd "$scratch" &&
    "$prefix/bin/nidus" -p tree/a/b &&
    : >tree/a/b/f &&
    "$prefix/bin/dupo" -R tree copy &&
    [[ -f copy/a/b/f ]] &&
    "$prefix/bin/erado" -r tree copy &&
    [[ ! -e tree && ! -e copy ]] &&
    echo worked
}
expect "installed programs work" "$(work)" worked

# The one bash script, under the other names as links to it.
for program in erado nidus; do
  expect "$program bash completion is dupo's" \
    "$(readlink "$prefix/share/bash-completion/completions/$program")" dupo
done

# Uninstalling takes everything away, the directories it made included,
# and may be done again.
uninstall() {
  cmake -DMANIFEST="$build/install_manifest_Unspecified.txt" \
    -P "$(dirname "$0")/uninstall.cmake" >>"$scratch/uninstall.log" 2>&1
}
uninstall
expect "uninstalled" "$?:$([[ -e $prefix ]] && echo left || echo gone)" "0:gone"
uninstall
expect "uninstalled again" "$?" 0

# A directory made by someone else after that is not the installation's,
# though an earlier installation made it: installed into and uninstalled
# again, it stays.
"$build/bin/nidus" -p "$prefix/share/fish"
run_logged "$scratch/install.log" "cmake --install failed" \
  cmake --install "$build" --prefix "$prefix" --component Unspecified
uninstall
expect "a directory there before the installation stays" \
  "$([[ -d $prefix/share/fish ]] && echo stays)|$(ls -A "$prefix/share" 2>&1)" "stays|fish"

finish
