# fish completion for erado, the removing program of corvale.
#
# Offers every option of erado --help, and file names.

complete -c erado -s d -l directory -d 'remove empty directories too'
complete -c erado -s f -l force -d 'ignore files that do not exist, and never ask'
complete -c erado -s i -l interactive -d 'ask before every removal'
complete -c erado -s I -d 'ask once, before removing more than three files or with -r'
complete -c erado -l one-file-system -d 'in a tree, skip directories on other file systems'
complete -c erado -l preserve-root -d 'refuse to remove the root directory (the default)'
complete -c erado -s r -s R -l recursive -d 'remove directories together with their contents'
complete -c erado -l help -d 'show the help and exit'
complete -c erado -l version -d 'show the version and exit'
complete -c erado -s v -l verbose -d 'tell what is being done'
