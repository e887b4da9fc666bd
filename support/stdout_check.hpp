// The exit-time check of standard output.
#pragma once

// Registered with atexit by every main routine. When standard output still
// holds unwritten bytes, closes it; a failed close, or an error seen earlier
// on the stream, is reported as "write error" and the run ends with status 1.
// Output already flushed (or none at all) is not examined.
void check_stdout_at_exit();
