// Start-up normalisation, run by the loader before main (an ELF .init_array
// entry that receives argc and argv), never called by the main routine.
#pragma once

// Rewrites back-slashes in operands to '/', reduces argv[0] to the bare
// program name in place, sets the status-feature flags, makes binary the
// default open mode and enables the /dev/zero and /dev/full emulation.
void normalise_startup(int argc, char** argv);
