// Visiting the drive of an operand named with a drive prefix.
#include "erado/drive_operand.hpp"

#include <cerrno>
#include <cstdlib>

#include "erado/dir_stack.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"

drive_visit::drive_visit(const char* name, path_names& path) {
  if (save_working_dir(start_) != 0) return;
  start_drive_ = current_drive();
  if (change_to_drive_of(name) != 0) {
    const int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to the drive of %s",
                 path.quoted_display_name(name));
    return;
  }
  entered_ = true;
}

drive_visit::~drive_visit() {
  if (!entered_) return;
  if (return_to_drive(start_drive_) != 0) {
    const int saved_errno = errno;
    report_error(1, saved_errno, "cannot return to the starting drive");
  }
  // return_to_saved_dir has reported the failure.
  if (return_to_saved_dir(start_) != 0) std::exit(1);
}
