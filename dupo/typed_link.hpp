// A symbolic link named whole on the command line as the destination: it
// is followed only where the kernel's own rule for links in shared
// directories would follow it, whether or not that rule is switched on.
#pragma once

#include <sys/stat.h>

enum class typed_link {
  not_a_link,  // what stands at the name is no link
  may_follow,  // a link the rule lets this process follow
  refused,     // a link another user put in a shared directory
  failed,      // could not be examined; errno says why
};

// Examines operand `name` without following a final link (trailing
// slashes included) into `status`: the entry's own status, a link's
// included. A link is followed only when this process's effective user
// owns it, when the owner of the directory holding it does, or when that
// directory is not both sticky and writable by others.
typed_link examine_typed_link(const char* name, struct stat& status);

// Reports "not following symbolic link %s in a shared directory: it
// belongs to another user".
void report_refused_link(const char* name);

// Whether a link on the way to the last component of operand `name` (or
// in the target of one) is one the rule would not follow, as the kernel's
// rule checks every component; reports "not following symbolic link %s
// in a shared directory: it belongs to another user" with the name as far
// as that link when so.
bool refused_on_the_way(const char* name);
