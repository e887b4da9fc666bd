// Reading one yes/no reply from standard input.
#include "support/yesno.hpp"

#include <cstdio>

int classify_reply(const char* text) {
  if (text[0] == 'y' || text[0] == 'Y') return 1;
  if (text[0] == 'n' || text[0] == 'N') return 0;
  return -1;
}

namespace {

// White space of the C locale, whatever locale the tool selected; the
// newline is absent because it ends the reply.
bool is_leading_blank(int c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool read_yes_no() {
  char reply[128];
  std::size_t stored = 0;
  int c;
  // A read error or the end of input ends the reply like a newline; the
  // rest of an over-long line is read and dropped.
  while ((c = std::getchar()) != EOF && c != '\n') {
    if (stored == 0 && is_leading_blank(c)) continue;
    if (stored < sizeof reply - 1) reply[stored++] = static_cast<char>(c);
  }
  reply[stored] = '\0';
  return classify_reply(reply) == 1;
}
