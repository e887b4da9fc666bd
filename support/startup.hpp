// Start-up normalisation, registered with the platform to run before main
// with the argument count and vector, never called by the main routine.
#pragma once

#include <cstdint>

// Rewrites back-slashes in operands to '/', reduces argv[0] to the bare
// program name in place, sets the status-feature flags, makes binary the
// default open mode and enables the /dev/zero and /dev/full emulation.
void normalise_startup(int argc, char** argv);

// The command-line half of normalise_startup, with its flags fresh on every
// call; `posixly_correct` tells whether POSIXLY_CORRECT is set. Words up to a
// "--" that begin with '-' keep their back-slashes; every other word has them
// turned into '/' (with POSIXLY_CORRECT, every word). argv[0] is then made
// to point at its short name, cut at its first '.', which is returned.
//   C:\BIN\DUPO.EXE => DUPO    A:dupo.exe => dupo    my.tool.exe => my
//   /usr/bin/nidus  => nidus   erado      => erado
const char* normalise_command_line(int argc, char** argv, bool posixly_correct);

// The status-feature word a program of this short name runs with: 0x3E,
// narrowed by the mask of its row in the feature table (names compared
// without regard to case).
//   dupo => 0x34    ERADO => 0x34    nidus => 0x3E
std::uint16_t stat_features_for(const char* short_name);
