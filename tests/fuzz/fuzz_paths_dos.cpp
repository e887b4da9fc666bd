// The path properties of fuzz_paths under the DOS rules: the same target,
// linked with the test-only DOS host instead of this machine's platform.
#include "tests/fuzz/fuzz_paths.cpp"
