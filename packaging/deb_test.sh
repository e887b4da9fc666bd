#!/usr/bin/env bash
# Checks that debian/ agrees with the build: the changelog's version is
# the project's, debian/copyright carries the licence of LICENSE, and an
# installation staged as dh_auto_install makes it (prefix /usr under a
# DESTDIR) holds exactly the files the package should ship, which work
# from there.
#
#   deb_test.sh <source dir> <build dir> <scratch dir> <directory of the pages> <version>
#
# Exits 0 when everything passes, 77 (skipped) when dpkg-parsechangelog is
# missing, 1 otherwise.
set -u
source "$(dirname "$0")/testing.sh" || exit 1

source_dir=$1 build=$2 scratch=$3 man_dir=$4 version=$5

if ! command -v dpkg-parsechangelog >/dev/null; then
  skip packaging.deb "dpkg-parsechangelog is not installed (Debian package dpkg-dev)"
fi

changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version) || exit 1
expect "changelog version" "${changelog_version%-*}" "$version"

# The licence from its first sentence on, as LICENSE holds it and as the
# stand-alone licence paragraph of debian/copyright does (each line
# indented by one blank, "." for an empty line).
licence_text() { sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE"; }
copyright_text() {
  awk 'previous == "" && $0 == "License: Expat" { inside = 1; previous = $0; next }
       inside && $0 == "" { inside = 0 }
       inside { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }
       { previous = $0 }' "$source_dir/debian/copyright"
}
expect "debian/copyright has the licence" "$(copyright_text)" "$(licence_text)"

fresh_dir "$scratch"
root=$scratch/root
run_logged "$scratch/install.log" "cmake --install failed" \
  env DESTDIR="$root" cmake --install "$build" --prefix /usr --component Unspecified

expected=()
for program in dupo erado nidus; do
  expected+=("usr/bin/$program" "usr/share/bash-completion/completions/$program"
    "usr/share/zsh/vendor-completions/_$program"
    "usr/share/fish/vendor_completions.d/$program.fish")
  if [[ -f $man_dir/$program.1 ]]; then
    expected+=("usr/share/man/man1/$program.1")
  fi
done
expected+=(usr/share/doc/corvale/copyright)
expect "files shipped" "$(cd "$root" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)" \
  "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)"

for program in dupo erado nidus; do
  expect "$program --version" "$("$root/usr/bin/$program" --version | head -1)" \
    "$program (corvale) $version"
done

finish
