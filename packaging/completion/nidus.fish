# fish completion for nidus, the directory-making program of corvale.
#
# Offers every option of nidus --help, and directory names, the only names
# nidus takes.

complete -c nidus -f
complete -c nidus -n 'not string match -q -- "-*" (commandline -ct)' -a '(__fish_complete_directories)'
complete -c nidus -s m -l mode -x -d 'give new directories MODE, octal or symbolic'
complete -c nidus -s p -l parents -d 'make missing parents too'
complete -c nidus -s v -l verbose -d 'tell about each directory made'
complete -c nidus -l help -d 'show the help and exit'
complete -c nidus -l version -d 'show the version and exit'
