// Holding the run-ending signals while one file is copied, undoing that
// copy, and then ending the run as the signal would have.
#include "dupo/interrupt.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dupo/progress.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"

namespace {

// Every signal that is sent from outside and whose default action ends the
// process (terminate or dump core). Left out are the ones the kernel sends
// for a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS) and SIGABRT of a failed assertion: held, a fault would
// recur at once or a crash be hidden behind an undo that runs on broken
// state. SIGXFSZ is held too: the write it interrupts fails with EFBIG,
// and the copy is undone as for the others. A signal that is ignored or
// stopped by default never leaves a partial file, so it is not held.
const std::vector<int>& held_signals() {
  static const std::vector<int> signals = [] {
    std::vector<int> list = {SIGINT,  SIGTERM,   SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGXCPU, SIGXFSZ};
    for (const int signal_number : host_ending_signals()) list.push_back(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
      list.push_back(signal_number);
    return list;
  }();
  return signals;
}

volatile std::sig_atomic_t copy_under_way = 0;
volatile std::sig_atomic_t held_signal = 0;
interruptible_copy* current_copy = nullptr;

// The line that names the tree being copied, made before any signal can
// need it; the handler reads only the pointer, which changes after the
// text is whole.
std::unique_ptr<char[]> tree_line_block;
const char* volatile tree_line = nullptr;

// Async-signal-safe: a loop of write(2) over the prepared line.
void write_tree_line() {
  const char* const line = tree_line;
  if (line == nullptr) return;
  std::size_t length = 0;
  while (line[length] != '\0') ++length;
  for (std::size_t done = 0; done < length;) {
    const ssize_t written = ::write(STDERR_FILENO, line + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

// Only async-signal-safe calls: outside a copy the signal is given its
// default action and sent again, to act as soon as this returns.
extern "C" void hold_signal(int signal_number) {
  if (copy_under_way == 0) {
    const int saved_errno = errno;
    write_tree_line();
    errno = saved_errno;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  held_signal = signal_number;
}

// An exit in the middle of a copy (memory exhausted, a fatal error) undoes
// it as an interrupt would: nothing cut off or empty is left at its name.
extern "C" void undo_copy_at_exit() {
  if (copy_under_way != 0 && held_signal == 0 && current_copy != nullptr)
    current_copy->undo_at_exit();
}

// Once per run. A signal the run was started ignoring stays ignored, and
// one that already has a handler of its own (a profiler's) keeps it. No
// SA_RESTART: a read waiting on a terminal or a pipe returns, so that the
// copy can be undone at once.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(undo_copy_at_exit);
  struct sigaction action {};
  action.sa_handler = hold_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : held_signals()) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : held_signals()) {
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

interruptible_copy::interruptible_copy(int dest_dirfd, const char* dest, const char* dest_shown,
                                       const displaced_entry& moved, bool report_actions)
    : dest_dirfd_(dest_dirfd),
      dest_(dest),
      dest_shown_(dest_shown),
      moved_(moved),
      report_actions_(report_actions) {
  install_handlers();
  current_copy = this;
  copy_under_way = 1;
}

interruptible_copy::~interruptible_copy() {
  if (held_signal != 0) end_interrupted_copy();
  copy_under_way = 0;
  // A signal that came before the flag fell is still this copy's.
  if (held_signal != 0) end_interrupted_copy();
  current_copy = nullptr;
}

bool interruptible_copy::holds_what_was_created(bool& present) const {
  struct stat now;
  present = fstatat(dest_dirfd_, dest_, &now, AT_SYMLINK_NOFOLLOW) == 0;
  return present && created_ && (created_alone_ || same_identity(now, created_status_));
}

void interruptible_copy::undo(bool interrupted) const {
  bool present = false;
  const bool ours = holds_what_was_created(present);
  if (!moved_.name.empty()) {
    // A file someone else put at the name is left alone, and the old one
    // stays under its backup name.
    if (present && !ours) return;
    put_back(dest_dirfd_, dest_, dest_shown_, moved_, report_actions_);
  } else if (ours && unlinkat(dest_dirfd_, dest_, 0) != 0) {
    report_error(0, errno, "cannot remove %s", quote_name(dest_shown_));
  } else if (overwritten_ && interrupted) {
    // Its old contents are gone and the new ones are not all there: say so
    // rather than leave it looking like a copy.
    report_error(0, 0, "%s was partly overwritten when the copy was interrupted",
                 quote_name(dest_shown_));
  } else if (overwritten_) {
    report_error(0, 0, "%s was partly overwritten", quote_name(dest_shown_));
  }
}

bool copy_interrupted() { return held_signal != 0; }

void note_destination_created(const struct stat& status) {
  if (current_copy == nullptr) return;
  current_copy->created_ = true;
  current_copy->created_status_ = status;
}

void note_destination_created_alone() {
  if (current_copy == nullptr) return;
  current_copy->created_ = true;
  current_copy->created_alone_ = true;
}

created_removal remove_created_destination() {
  bool present = false;
  if (current_copy == nullptr || !current_copy->holds_what_was_created(present))
    return created_removal::not_ours;
  if (unlinkat(current_copy->dest_dirfd_, current_copy->dest_, 0) != 0) {
    report_error(0, errno, "cannot remove %s", quote_name(current_copy->dest_shown_));
    return created_removal::failed;
  }
  current_copy->created_ = false;
  return created_removal::removed;
}

void note_destination_overwritten() {
  if (current_copy != nullptr) current_copy->overwritten_ = true;
}

void note_tree_under_way(const char* shown) {
  if (shown == nullptr) {
    tree_line = nullptr;
    tree_line_block.reset();
    return;
  }
  install_handlers();
  // Where the status line is shown, the line first clears it.
  const std::string line = std::string(progress_detail::shown ? "\r\033[K" : "") + tool_name +
                           ": interrupted: the copy of " + quote_name(shown) + " is incomplete\n";
  std::unique_ptr<char[]> block(new char[line.size() + 1]);
  std::memcpy(block.get(), line.c_str(), line.size() + 1);
  tree_line = block.get();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tree_line_block = std::move(block);
}

void end_interrupted_copy() {
  const int signal_number = held_signal;
  if (current_copy != nullptr) current_copy->undo(true);
  clear_status_line();
  std::fflush(stdout);
  std::fflush(stderr);
  write_tree_line();
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
  // Not reached: the default action of each held signal ends the process.
  std::_Exit(128 + signal_number);
}
