// Removing a tree named with a drive prefix.
#include "erado/drive_operand.hpp"

#include <cerrno>
#include <cstdlib>

#include "erado/dir_stack.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/saved_dir.hpp"

removal_status remove_tree_on_its_drive(entry_spec& entry, const removal_options& options) {
  saved_dir start;
  if (!save_working_dir(start)) return removal_failed;
  const int start_drive = current_drive();
  if (change_to_drive_of(entry.name) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to the drive of %s",
                 quoted_display_name(entry.name));
    return removal_failed;
  }
  removal_status status = remove_directory_tree(entry, true, options);
  if (return_to_drive(start_drive) != 0) {
    int saved_errno = errno;
    report_error(1, saved_errno, "cannot return to the starting drive");
  }
  // return_to_saved_dir has reported the failure.
  if (!return_to_saved_dir(start)) std::exit(1);
  return status;
}
