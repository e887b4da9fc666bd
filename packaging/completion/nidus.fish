# fish completion for nidus, the directory-making program of corvale.
#
# Offers every option of nidus --help, and directory names, the only names
# nidus takes.

complete -c nidus -f
complete -c nidus -n 'not string match -q -- "-*" (commandline -ct)' -a '(__fish_complete_directories)'
complete -c nidus -s m -l mode -x -a '755\t"rwxr-xr-x" 750\t"rwxr-x---" 700\t"rwx------" 775\t"rwxrwxr-x" 777\t"rwxrwxrwx" u=rwx,g=rx,o=rx\t"rwxr-xr-x" u=rwx,g=rx,o=\t"rwxr-x---" u=rwx,go=\t"rwx------" a=rwx\t"rwxrwxrwx"' -d 'give new directories MODE, octal or symbolic'
complete -c nidus -s p -l parents -d 'make missing parents too'
complete -c nidus -s v -l verbose -d 'tell about each directory made'
complete -c nidus -l help -d 'show the help and exit'
complete -c nidus -l version -d 'show the version and exit'
