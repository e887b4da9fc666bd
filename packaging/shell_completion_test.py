#!/usr/bin/env python3
"""Checks the bash, zsh or fish completion of dupo, erado and nidus in a real
interactive shell on a pseudo-terminal: words are typed, TAB is pressed,
and what the shell put on the command line and listed is compared with
what it should be.  For fish, `complete -C` is checked as well.

    shell_completion_test.py bash|zsh|fish local|package <build dir> <scratch dir>

The build is installed inside the scratch folder, as a /usr/local
installation (local: `cmake --install --prefix`) or as the package stages
it (package: prefix /usr under a DESTDIR), and the shell looks for the
completion where it looks for that prefix, its own search path moved into
the scratch folder: zsh's fpath entries of /usr/local or of /usr, the
directories bash-completion reads through XDG_DATA_DIRS, and the
fish_complete_path fish computes from XDG_DATA_DIRS (with its XDG default
/usr/local/share:/usr/share for a /usr/local user, unset for the
package).  Nothing is written outside the scratch folder and the build
tree.  The shell starts without any start-up file of its own, with HOME
in the scratch folder, which holds one directory, docs, and one file,
notes.txt.

Exits 0 when every case passes, 77 (skipped) when the shell is missing,
1 otherwise.
"""

import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

BACKUP_WORDS = ["none", "off", "numbered", "t", "existing", "nil", "simple", "never"]
SPARSE_WORDS = ["never", "auto", "always"]
REFLINK_WORDS = ["auto", "always", "never"]
MODE_WORDS = ["755", "750", "700", "775", "777", "u=rwx,g=rx,o=rx", "u=rwx,g=rx,o=", "u=rwx,go=",
              "a=rwx"]
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
PRESERVE_WORDS = ["mode", "ownership", "timestamps", "links", "xattr", "all"]

# Options the completion offers ahead of the program's --help.
AHEAD = {"dupo": {"--reflink"}, "erado": set(), "nidus": set()}

TIMEOUT = 20  # seconds: a safety net against a shell that never answers

passed = 0
failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {name}" + (f": {detail}" if detail else ""))


def help_options(bin_dir, program):
    """The options in the first column of PROGRAM's --help, "=" and any
    argument name dropped."""
    text = subprocess.run([os.path.join(bin_dir, program), "--help"],
                          capture_output=True, text=True, check=True).stdout
    options = set()
    for line in text.splitlines():
        if not re.match(r" +-", line):
            continue
        first_column = re.split(r"  +", line.strip())[0]
        for word in re.split(r"[\s,]+", first_column):
            if word.startswith("-"):
                options.add(re.split(r"[=\[]", word)[0])
    return options


class Session:
    """An interactive shell on a pseudo-terminal."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        # Room for every list without a "do you wish to see all" question.
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 200, 200, 0, 0))
        self.seen = ""

    def send(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, pattern):
        """Reads until PATTERN matches what arrived since the last match;
        returns the text before the match and the match, or None when the
        shell stays silent or ends."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            found = re.search(pattern, self.seen, re.S)
            if found:
                before = self.seen[:found.start()]
                self.seen = self.seen[found.end():]
                return before, found
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                return None
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return None
            if not data:
                return None
            self.seen += data.decode(errors="replace")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


# Ctrl-T (no prefix of other keys, so the shells do not wait for more)
# shows the command line between these marks; the keys before it have all
# been handled by then, lists included.
SHOW = "\x14"
BUFFER = r"\[BUFFER<(.*?)>END\]"

# Cases as (typed keys, the command line after them or None when it does
# not matter, words the list must hold, words it must not hold): those
# both shells answer alike, then each shell's own.
COMMON_CASES = [
    ("dupo --sparse=\t", None, SPARSE_WORDS, ["notes.txt"]),
    ("dupo --sparse=al\t", "dupo --sparse=always ", [], []),
    ("dupo --sparse \t", None, SPARSE_WORDS, ["notes.txt"]),
    ("dupo --backup=\t", None, BACKUP_WORDS, ["notes.txt"]),
    ("dupo --backup=nu\t", "dupo --backup=numbered ", [], []),
    ("dupo --reflink=\t", None, REFLINK_WORDS, ["notes.txt"]),
    ("dupo --reflink=al\t", "dupo --reflink=always ", [], []),
    ("dupo --target-directory=\t", "dupo --target-directory=docs/", [], []),
    ("dupo --target-directory \t", "dupo --target-directory docs/", [], []),
    ("dupo -t \t", "dupo -t docs/", [], []),
    ("dupo --preserve=\t", None, PRESERVE_WORDS, ["notes.txt"]),
    ("dupo --no-preserve=\t", None, PRESERVE_WORDS, ["notes.txt"]),
    ("dupo no\t", "dupo notes.txt ", [], []),
    ("erado --rec\t", "erado --recursive ", [], []),
    ("erado n\t", "erado notes.txt ", [], []),
    ("nidus \t", "nidus docs/", [], []),
    ("nidus -p \t", "nidus -p docs/", [], []),
    ("nidus -m \t", "nidus -m ", ["755", "700", "777"], ["notes.txt", "docs/"]),
    ("nidus -m u=rwx,g=rx,o=r\t", "nidus -m u=rwx,g=rx,o=rx ", [], []),
    ("nidus --mode=a\t", "nidus --mode=a=rwx ", [], []),
]

# Each shell: how to start it, the lines that make it ready, and its own
# cases.
SHELLS = {
    "zsh": {
        "argv": ["zsh", "-f", "-i"],
        "term": "dumb",
        "setup": [
            "PS1='> '",
            "fpath=({search} $fpath)",
            "autoload -Uz compinit",
            "compinit -u -D",
            "show_buffer() { print -rn -- \"[BUFFER<$BUFFER>END]\" }",
            "zle -N show_buffer",
            "bindkey '^T' show_buffer",
            "print READY-$((40 + 2))",
        ],
        "cases": [
            # zsh offers the "=" of an option that takes an argument.
            ("dupo --spa\t", "dupo --sparse=", [], []),
            ("nidus --mo\t", "nidus --mode=", [], []),
            # The first TAB inserts what the names share, the second lists.
            ("dupo notes.txt \t\t", None, ["docs/", "notes.txt"], []),
            ("dupo -S \t", "dupo -S ", [], ["notes.txt", "docs/"]),
            # A list goes on after a comma, which zsh offers.
            ("dupo --preserve=mode,ti\t", "dupo --preserve=mode,timestamps,", [], []),
        ],
    },
    "bash": {
        "argv": ["bash", "--norc", "--noprofile", "-i"],
        "term": "dumb",
        "setup": [
            "PS1='> '",
            # bash-completion loads a command's script by its name when
            # it is first completed.
            "source " + BASH_COMPLETION,
            # One TAB lists at once, and no list asks first.
            "bind 'set show-all-if-ambiguous on'",
            "bind 'set completion-query-items 0'",
            "bind 'set page-completions off'",
            "bind -x '\"\\C-t\": printf \"[BUFFER<%s>END]\" \"$READLINE_LINE\"'",
            "echo READY-$((40 + 2))",
        ],
        "cases": [
            ("dupo --spa\t", "dupo --sparse=", [], []),
            ("nidus --mo\t", "nidus --mode=", [], []),
            ("dupo notes.txt \t", None, ["docs/", "notes.txt"], []),
            ("dupo --preserve=mode,ti\t", "dupo --preserve=mode,timestamps ", [], []),
        ],
    },
    "fish": {
        "argv": ["fish", "--no-config", "-i"],
        # fish shows no list on a dumb terminal.
        "term": "xterm",
        "setup": [
            "function fish_prompt; echo -n '> '; end",
            "set fish_complete_path {search}",
            "bind \\ct 'echo -n \"[BUFFER<\"(commandline)\">END]\"'",
            "echo READY-(math 40 + 2)",
        ],
        "cases": [
            # fish completes the option's name alone; its argument is the
            # next word, or follows an "=" typed by hand.
            ("dupo --spa\t", "dupo --sparse ", [], []),
            ("dupo --preserve=mode,ti\t", "dupo --preserve=mode,timestamps ", [], []),
            ("dupo notes.txt \t", None, ["docs/", "notes.txt"], []),
        ],
    },
}

# fish's own answer for a command line, word by word: (command line, the
# words it must offer, exactly).
FISH_QUERIES = [
    ("dupo --spa", ["--sparse"]),
    ("dupo --sparse=", ["--sparse=" + w for w in SPARSE_WORDS]),
    ("dupo --sparse ", SPARSE_WORDS),
    ("dupo --backup=", ["--backup=" + w for w in BACKUP_WORDS]),
    ("dupo --backup=n", ["--backup=" + w for w in BACKUP_WORDS if w.startswith("n")]),
    # --backup takes its word only after "=": the next word is an operand.
    ("dupo --backup ", ["docs/", "notes.txt"]),
    ("dupo --reflink=", ["--reflink=" + w for w in REFLINK_WORDS]),
    ("dupo --target-directory=", ["--target-directory=docs/"]),
    ("dupo --target-directory ", ["docs/"]),
    ("dupo -t ", ["docs/"]),
    ("dupo --preserve=", ["--preserve=" + w for w in PRESERVE_WORDS]),
    # A list goes on after its commas.
    ("dupo --no-preserve=mode,l", ["--no-preserve=mode,links"]),
    # --preserve takes its list only after "=".
    ("dupo --preserve ", ["docs/", "notes.txt"]),
    ("dupo -S ", []),
    ("dupo ", ["docs/", "notes.txt"]),
    ("erado ", ["docs/", "notes.txt"]),
    ("nidus ", ["docs/"]),
    ("nidus -p ", ["docs/"]),
    ("nidus --mode ", MODE_WORDS),
    ("nidus --mode=", ["--mode=" + w for w in MODE_WORDS]),
    ("nidus --mode=u", ["--mode=" + w for w in MODE_WORDS if w.startswith("u")]),
]

# Descriptions fish shows beside a word: (command line, word, description).
FISH_DESCRIPTIONS = [
    ("dupo --sparse=", "--sparse=never", "write every block"),
    ("dupo --sparse=", "--sparse=auto", "keep the holes of a source that has them"),
    ("dupo --reflink=", "--reflink=never", "give the copy blocks of its own"),
    ("nidus --mode=", "--mode=700", "rwx------"),
    ("dupo -", "-p",
     "give copies the owner, group, permissions, times, ACLs and extended attributes of their"
     " sources"),
]


def clean(text):
    """Terminal output with escape sequences and carriage returns gone."""
    text = re.sub(r"\x1b\][^\x07]*\x07|\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Za-z0-9]|\x1b[=>]",
                  "", text)
    return text.replace("\r", "")


def words_in(text):
    return set(re.findall(r"[^\s]+", clean(text)))


def base_env(bin_dir, scratch, layout):
    """The environment of every shell run: the installed programs first, a
    home of its own, and XDG_DATA_DIRS as a user of the prefix has it."""
    home = os.path.join(scratch, "home")
    env = {
        "PATH": bin_dir + ":/usr/bin:/bin",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "LC_ALL": "C",
    }
    env.update(layout["env"])
    return env


def install(build_dir, scratch, layout_name):
    """Installs the build into the scratch folder; returns the layout: the
    real prefix it stands for, where that prefix is in the scratch folder,
    the environment a user of it has, and the installed programs."""
    if layout_name == "local":
        real, moved = "/usr/local", os.path.join(scratch, "local")
        command, env = ["cmake", "--install", build_dir, "--prefix", moved], {}
        # The XDG default, which a /usr/local user's session sets.
        layout_env = {"XDG_DATA_DIRS": f"{moved}/share:/usr/share"}
    else:
        root = os.path.join(scratch, "package")
        real, moved = "/usr", root + "/usr"
        command, env = ["cmake", "--install", build_dir, "--prefix", "/usr"], {"DESTDIR": root}
        layout_env = {"XDG_DATA_DIRS": f"{moved}/share"}
    # One component, so that the build tree's own install manifest, which
    # its uninstall target reads, stays that of the user's installation.
    command += ["--component", "Unspecified"]
    done = subprocess.run(command, env=dict(os.environ, **env), capture_output=True, text=True)
    if done.returncode != 0:
        print(f"FAIL {' '.join(command)}: {done.stdout}{done.stderr}")
        sys.exit(1)
    return {"real": real, "moved": moved, "env": layout_env,
            "bin": os.path.join(moved, "bin")}


def moved_dirs(dirs, layout):
    """The directories of a shell's search path under the layout's real
    prefix (not under /usr/local when that is /usr), moved into the scratch
    folder."""
    real = layout["real"]
    inside = [d for d in dirs if d.startswith(real + "/")
              and not (real == "/usr" and d.startswith("/usr/local/"))]
    return [layout["moved"] + d[len(real):] for d in inside]


def search_path(shell, layout, scratch):
    """Where the shell looks for completion for the layout's prefix, as the
    shell itself computes it; None for bash, whose loader reads
    XDG_DATA_DIRS from the environment."""
    env = base_env(layout["bin"], scratch, layout)
    if shell == "zsh":
        fpath = subprocess.run(["zsh", "-f", "-c", "print -rl -- $fpath"], env=env,
                               capture_output=True, text=True, check=True).stdout.split("\n")
        return moved_dirs([d for d in fpath if d], layout)
    if shell == "fish":
        out = subprocess.run(["fish", "-c", "printf '%s\\n' $fish_complete_path"], env=env,
                             capture_output=True, text=True, check=True).stdout
        return [d for d in out.split("\n") if d]
    return None


def start(shell, search, layout, scratch):
    shell_setup = SHELLS[shell]
    env = base_env(layout["bin"], scratch, layout)
    env["TERM"] = shell_setup["term"]
    session = Session(shell_setup["argv"], env, os.path.join(scratch, "work"))
    quoted = " ".join(shlex.quote(d) for d in search or [])
    for line in shell_setup["setup"]:
        session.send(line.replace("{search}", quoted) + "\n")
    if session.read_until(r"READY-42") is None:
        print(f"FAIL {shell} did not start: {clean(session.seen)!r}")
        session.close()
        sys.exit(1)
    return session


def run_case(session, shell, keys, line, wanted, unwanted):
    name = f"{shell}: {keys!r}"
    # Ctrl-U clears the line left by the case before.
    session.send("\x15" + keys + SHOW)
    result = session.read_until(BUFFER)
    if result is None:
        check(name, False, f"no answer; the shell showed {clean(session.seen)!r}")
        return
    before, found = result
    if line is not None:
        check(name, found.group(1) == line, f"command line {found.group(1)!r}, wanted {line!r}")
    # A list shows a word bare or as the end of a longer name.
    shown = {w.split("=")[-1] for w in words_in(before)}
    missing = [w for w in wanted if w not in shown]
    check(name + " lists", not missing, f"{missing} missing in {clean(before)!r}")
    extra = [w for w in unwanted if w in shown]
    check(name + " does not list", not extra, f"{extra} in {clean(before)!r}")


def check_offered_options(session, shell, bin_dir):
    """Each program offers exactly the options its --help lists."""
    for program in ("dupo", "erado", "nidus"):
        session.send("\x15" + program + " -\t" + SHOW)
        result = session.read_until(BUFFER)
        if result is None:
            check(f"{shell}: {program}'s options", False, "no answer")
            continue
        # The list's lines begin with an option, the command line's with the
        # prompt; the names stand before the descriptions, which zsh sets off
        # with " -- " and fish puts in parentheses.
        text = re.sub(r"\([^)]*\)", " ", clean(result[0]))
        names = " ".join(line.split(" -- ")[0] for line in text.splitlines()
                         if line.lstrip().startswith("-"))
        offered = {w.rstrip("=") for w in names.split() if re.match(r"--?[A-Za-z]", w)}
        expected = help_options(bin_dir, program) | AHEAD[program]
        check(f"{shell}: {program} offers the options of its --help", offered == expected,
              f"missing {sorted(expected - offered)}, not in --help {sorted(offered - expected)}")


def check_fish_queries(search, layout, scratch):
    script = ["set fish_complete_path " + " ".join(shlex.quote(d) for d in search)]
    asked = [q[0] for q in FISH_QUERIES] + [d[0] for d in FISH_DESCRIPTIONS]
    for command_line in dict.fromkeys(asked):
        script.append(f"echo '@@ {command_line}'")
        script.append(f"complete -C '{command_line}'")
    env = base_env(layout["bin"], scratch, layout)
    out = subprocess.run(["fish", "--no-config", "-c", "\n".join(script)], env=env,
                         cwd=os.path.join(scratch, "work"), capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    answers = {}
    described = {}
    current = None
    for line in out.splitlines():
        if line.startswith("@@ "):
            current = line[3:]
            answers[current] = []
        elif current is not None:
            word, _, description = line.partition("\t")
            answers[current].append(word)
            described[(current, word)] = description
    for command_line, wanted in FISH_QUERIES:
        got = sorted(answers.get(command_line, ["(no answer)"]))
        check(f"fish: complete -C {command_line!r}", got == sorted(wanted),
              f"got {got}, wanted {sorted(wanted)}")
    for command_line, word, description in FISH_DESCRIPTIONS:
        got = described.get((command_line, word))
        check(f"fish: {word} is described", got == description,
              f"got {got!r}, wanted {description!r}")


def check_bash_loading(layout, scratch):
    """bash-completion finds each program's script by the program's name
    alone, each in a shell of its own, where no other name loaded it."""
    for program in ("dupo", "erado", "nidus"):
        script = f"source {BASH_COMPLETION}; _completion_loader {program}; complete -p {program}"
        out = subprocess.run(["bash", "--norc", "--noprofile", "-c", script],
                             env=base_env(layout["bin"], scratch, layout), capture_output=True,
                             text=True, timeout=TIMEOUT).stdout.strip()
        check(f"bash: {program}'s completion is found by its name", out ==
              f"complete -F _{program} {program}", f"got {out!r}")


def check_fish_readme_setup(layout, scratch):
    """A /usr/local user whose fish has no XDG_DATA_DIRS (a console login)
    adds the line the README gives to config.fish, and gets the completion,
    even where fish has made completions of its own from the manual pages,
    which it looks up before /usr/local's unless told otherwise."""
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")
    text = re.sub(r"\s+", " ", open(readme).read())
    found = re.search(r"add `([^`]+)` to `~/\.config/fish/config\.fish`", text)
    check("fish: the README gives a config.fish line for /usr/local", found is not None)
    if found is None:
        return
    line = found.group(1).replace("/usr/local", layout["moved"])
    env = base_env(layout["bin"], scratch, layout)
    del env["XDG_DATA_DIRS"]
    config = os.path.join(env["XDG_CONFIG_HOME"], "fish")
    generated = os.path.join(env["XDG_DATA_HOME"], "fish", "generated_completions")
    os.makedirs(config, exist_ok=True)
    os.makedirs(generated, exist_ok=True)
    with open(os.path.join(config, "config.fish"), "w") as out:
        out.write(line + "\n")
    with open(os.path.join(generated, "nidus.fish"), "w") as out:
        out.write("complete -c nidus -l mode -d 'made from the manual page'\n")
    out = subprocess.run(["fish", "-c", "complete -C 'nidus --mode=7'"], env=env,
                         cwd=os.path.join(scratch, "work"), capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    got = sorted(word.partition("\t")[0] for word in out.splitlines())
    wanted = ["--mode=700", "--mode=750", "--mode=755", "--mode=775", "--mode=777"]
    check(f"fish: with the README's {line!r} in config.fish, nidus --mode=7 completes",
          got == wanted, f"got {got}, wanted {wanted}")


def skip(reason):
    print(f"skipped: {reason}")
    log = os.environ.get("CORVALE_SKIP_LOG")
    if log:
        with open(log, "a") as out:
            out.write(f"packaging.completion: {reason}\n")
    return 77


def main():
    shell, layout_name = sys.argv[1], sys.argv[2]
    build_dir, scratch = (os.path.abspath(a) for a in sys.argv[3:5])
    if shutil.which(shell) is None:
        return skip(f"{shell} is not installed (Debian package {shell})")
    if shell == "bash" and not os.path.isfile(BASH_COMPLETION):
        return skip("bash-completion is not installed (Debian package bash-completion)")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(scratch, "work", "docs"))
    os.makedirs(os.path.join(scratch, "home"))
    open(os.path.join(scratch, "work", "notes.txt"), "w").close()

    layout = install(build_dir, scratch, layout_name)
    search = search_path(shell, layout, scratch)
    session = start(shell, search, layout, scratch)
    try:
        for case in COMMON_CASES + SHELLS[shell]["cases"]:
            run_case(session, f"{shell} ({layout_name})", *case)
        check_offered_options(session, f"{shell} ({layout_name})", layout["bin"])
    finally:
        session.close()
    if shell == "fish":
        check_fish_queries(search, layout, scratch)
        if layout_name == "local":
            check_fish_readme_setup(layout, scratch)
    if shell == "bash":
        check_bash_loading(layout, scratch)

    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
