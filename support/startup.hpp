// Start-up normalisation, registered with the platform to run before main
// with the argument count and vector, never called by the main routine.
#pragma once

// Rewrites back-slashes in operands to '/' where the host reads them as
// separators, reduces argv[0] to the bare program name in place, sets the
// status-feature flags, makes binary the default open mode and enables the
// /dev/zero and /dev/full emulation.
void normalise_startup(int argc, char** argv);

// The command-line half of normalise_startup, with its flags fresh on every
// call; `posixly_correct` tells whether POSIXLY_CORRECT is set. On a host
// where a back-slash is an ordinary character (startup_folds_back_slashes
// false) no word changes. Where it separates, words up to a "--" that begin
// with '-' keep their back-slashes; every other word has them turned into
// '/' (with POSIXLY_CORRECT, every word). argv[0] is then made to point at
// its short name (after its last separator, else after its drive prefix),
// cut at its first '.', which is returned.
//   /usr/bin/nidus  => nidus   erado      => erado    my.tool.exe => my
//   C:\BIN\DUPO.EXE => POSIX: C:\BIN\DUPO    DOS: DUPO
//   A:dupo.exe      => POSIX: A:dupo         DOS: dupo
const char* normalise_command_line(int argc, char** argv, bool posixly_correct);
