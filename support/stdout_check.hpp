// The exit-time check of standard output.
#pragma once

// Registered with atexit by start_tool, after tool_name is set; a second
// call does nothing. When standard output still holds unwritten bytes, or
// an earlier write to it failed, closes it; a failed close, or the earlier
// failure, is reported as "write error" (with the close's error text, if
// any) and the run ends with status 1 whatever status it was ending with.
// Output that reached the system without error, or none at all, is not
// examined.
void check_stdout_at_exit();
