// Reading a yes/no reply to a question already written by the caller.
#pragma once

// 1 when `text` means yes (first character y or Y), 0 for no (n or N), -1
// for anything else, the empty text included.
[[nodiscard]] int classify_reply(const char* text);

// Consumes one line of standard input (or what is left before its end) and
// returns true when it means yes. Leading white space is skipped; a read
// error or the end of input ends the reply and counts as no.
[[nodiscard]] bool read_yes_no();
