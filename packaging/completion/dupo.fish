# fish completion for dupo, the copying program of corvale.
#
# Offers every option of dupo --help, the words an option's argument may be,
# directory names for --target-directory and file names elsewhere.  An
# optional argument (--backup, --reflink) is completed only after "=", as
# dupo takes it only there.

function __corvale_dupo_backup_words
    printf '%s\t%s\n' none 'no backups' off 'no backups' \
        numbered 'numbered backups' t 'numbered backups' \
        existing 'numbered where numbered backups exist already, else simple' \
        nil 'numbered where numbered backups exist already, else simple' \
        simple 'simple backups always' never 'simple backups always'
end

# The words of a --preserve or --no-preserve list, after the words already
# given and their commas.
function __corvale_dupo_preserve_words
    set -l given (string replace -r -- '^--[^=]*=' '' (commandline -ct))
    set -l done (string match -r -- '^.*,' "$given")
    for pair in 'mode\tthe permissions' 'ownership\tthe owner and group' \
        'timestamps\tthe access and modification times' 'links\tthe hard links among the copies' \
        'xattr\tthe extended attributes and ACLs' 'all\tall of these'
        printf '%s%b\n' "$done" $pair
    end
end

# The directories that complete the current word, the "--name=" in front
# of an attached argument set aside.
function __corvale_dupo_directories
    set -l word (commandline -ct)
    __fish_complete_directories (string replace -r -- '^--[^=]*=' '' "$word")
end

complete -c dupo -s a -l archive -d 'keep links and attributes and copy recursively, as -d -p -R'
complete -c dupo -l backup -f -a '(__corvale_dupo_backup_words)' -d 'keep every destination file that is replaced under a backup name'
complete -c dupo -s b -d 'as --backup, but takes no CONTROL'
complete -c dupo -s d -l no-dereference -d 'copy symbolic links as links'
complete -c dupo -s f -l force -d 'remove a destination that cannot be opened and create it anew'
complete -c dupo -s i -l interactive -d 'ask before replacing an existing file'
complete -c dupo -s H -d 'follow the symbolic links named as operands'
complete -c dupo -s l -l link -d 'make hard links in place of copies'
complete -c dupo -s L -l dereference -d 'follow every symbolic link'
complete -c dupo -s n -l no-clobber -d 'leave every destination that exists as it is'
complete -c dupo -s p -d 'give copies the owner, group, permissions, times, ACLs and extended attributes of their sources'
complete -c dupo -l preserve -f -a '(__corvale_dupo_preserve_words)' -d 'keep the attributes LIST names'
complete -c dupo -l no-preserve -x -a '(__corvale_dupo_preserve_words)' -d 'do not keep the attributes LIST names'
complete -c dupo -l parents -d 'copy each SOURCE under its whole name inside DIRECTORY'
complete -c dupo -s P -d 'means --parents for now'
complete -c dupo -l progress -d 'show how far the copy has got on the terminal'
complete -c dupo -s r -d 'copy directories and their contents, reading special files as data'
complete -c dupo -l reflink -f -a 'auto\t"share the blocks of the source where the file system can" always\t"share the blocks of the source, or fail the file" never\t"give the copy blocks of its own"' -d 'choose when a copy shares the blocks of its source'
complete -c dupo -l remove-destination -d 'remove an existing destination before opening it'
complete -c dupo -l sparse -x -a 'never\t"write every block" auto\t"keep the holes of a source that has them" always\t"leave a hole wherever a whole block is zero bytes"' -d 'choose when the copy is given holes'
complete -c dupo -s R -l recursive -d 'copy directories and their contents'
complete -c dupo -l strip-trailing-slashes -d 'remove the trailing slashes of each SOURCE'
complete -c dupo -s s -l symbolic-link -d 'make symbolic links in place of copies'
complete -c dupo -s S -l suffix -x -d 'end simple backup names in SUFFIX'
complete -c dupo -s t -l target-directory -x -a '(__corvale_dupo_directories)' -d 'copy every SOURCE into DIRECTORY'
complete -c dupo -s T -l no-target-directory -d 'treat DEST as the name to write, never as a directory to copy into'
complete -c dupo -s u -l update -d 'replace a destination only with a newer SOURCE'
complete -c dupo -s v -l verbose -d 'tell of every copy made'
complete -c dupo -s x -l one-file-system -d 'do not enter directories on other file systems'
complete -c dupo -l help -d 'show the help and exit'
complete -c dupo -l version -d 'show the version and exit'
