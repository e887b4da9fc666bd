// The drives of the test-only DOS host (platform/dos_test_platform.cpp),
// which runs on Linux with the DOS path rules: each drive letter stands for
// a real directory, its root, and has a current directory of its own, a
// real directory too. The current drive's current directory is the
// process's working directory. At start drive c is current, with "/" as
// its root.
#pragma once

#include <string>
#include <vector>

// Gives drive `letter` (any case) the root `real_root`, an absolute name,
// and makes that root its current directory.
void map_test_drive(char letter, const std::string& real_root);

// Sets the current directory of drive `letter`, not the current drive, to
// `real_dir`, an absolute name inside its root.
void set_test_drive_directory(char letter, const std::string& real_dir);

// Makes `letter` the current drive without changing directory, as a run
// started there would find it.
void select_test_drive(char letter);

// The drives made current by change_to_drive_of and return_to_drive since
// the last reset, in order.
const std::vector<char>& test_drive_changes();

// Back to the start: drive c current with root "/", no other drive.
void reset_test_drives();
