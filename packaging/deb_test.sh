#!/usr/bin/env bash
# Builds the Debian package from this build tree, checks its name and
# control fields, unpacks it with dpkg-deb into a scratch root and runs
# the three programs' --version from there.
#
#   deb_test.sh <cpack> <CPackConfig.cmake> <scratch dir> <directory of the pages> <version>
#
# Exits 0 when everything passes, 77 (skipped) when cpack or dpkg-deb is
# missing, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1

cpack=$1 config=$2 scratch=$3 man_dir=$4 version=$5

for tool in "$cpack" dpkg-deb dpkg; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

fresh_dir "$scratch"
run_logged "$scratch/cpack.log" "cpack could not build the package" \
  "$cpack" --config "$config" -G DEB -B "$scratch"

package=$scratch/corvale_$version-1_$(dpkg --print-architecture).deb
if [[ ! -f $package ]]; then
  cat "$scratch/cpack.log"
  echo "FAIL: no $package"
  exit 1
fi

field() { dpkg-deb --field "$package" "$1"; }
expect "package name" "$(field Package)" corvale
expect "version" "$(field Version)" "$version-1"
expect "maintainer" "$(field Maintainer)" "corvale developers <corvale-bugs@example.org>"
expect "summary" "$(field Description | head -1)" "file utilities to copy, remove and make directories"
# The long description follows the summary, not the summary again.
expect "description" "$(field Description | sed -n 2p | cut -c1-20)" " Three small command"
if command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null; then
  # dpkg-shlibdeps found the C library the programs are linked with.
  expect "depends on the C library" "$(field Depends | grep -o 'libc6 (>= [0-9.]*)' | cut -c1-5)" libc6
fi
# Everything in it belongs to root, whoever built it.
expect "owners" "$(dpkg-deb --contents "$package" | awk '$2 != "root/root"')" ""

root=$scratch/root
dpkg-deb -x "$package" "$root" || exit 1
for program in dupo erado nidus; do
  expect "$program --version" "$("$root/usr/bin/$program" --version | head -1)" "$program (corvale) $version"
  expect "$program completion" "$([[ -f $root/usr/share/bash-completion/completions/$program ]] && echo there)" there
  if [[ -f $man_dir/$program.1 ]]; then
    expect "$program page" "$([[ -f $root/usr/share/man/man1/$program.1 ]] && echo there)" there
  fi
done
expect "licence" "$(head -1 "$root/usr/share/doc/corvale/copyright")" "MIT License"

finish
