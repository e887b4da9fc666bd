// What the attack tests share: a picture of what a run may not touch, a
// check of how a run ended, and an attacker that drops root for the
// unprivileged user and moves names about while root runs a program,
// counting the moves that really happened (a run in which nothing moved
// proves nothing).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.hpp"

// A descriptor closed when it goes out of scope.
class descriptor {
 public:
  explicit descriptor(int fd = -1) : fd_(fd) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1);

 private:
  int fd_;
};

// The whole of what can be read from `fd` now, without waiting for more
// than what a writer still holding it open sends (a fifo opened without
// O_NONBLOCK).
std::string drain(int fd);

// What the link `name` holds, or "<not a link>".
std::string link_target(const std::string& name);

// Every entry below `top` (and `top` itself) with what a user can see of
// it: type, owner, group, mode, and the contents of a file or the target
// of a link. Links are not followed.
std::map<std::string, std::string> snapshot(const std::string& top);

// The first few differences between two snapshots, or "" when equal.
std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after);

// Regular files below `top`, outside the directory `skip`, that hold
// `bytes`; links are not followed.
std::vector<std::string> files_holding(const std::string& top, const std::string& skip,
                                       const std::string& bytes);

// What is wrong with how a run of `program` ended (a line), or "": status 0
// or 1, never a signal or a timeout; a failure is reported, and every line
// of standard error is one of the program's own messages.
std::string disorderly_end(const run_result& result, std::string_view program = "dupo");

enum class move_kind {
  replace_directory,  // rename a directory away, put a link in its place
  replace_file,       // the same for a regular file
  exchange,           // exchange the name with another beside it, back and forth
  custom,             // call attack_plan::move
};

// What the attacker does, over and over: for each of `names`, the move,
// with `others` the link's target (replace) or the name to exchange with
// (exchange), one for each name. A custom move is called with the name,
// its other and the worker's number, and says whether it moved anything;
// it runs in a forked child as the unprivileged user.
struct attack_plan {
  move_kind how;
  std::vector<std::string> names;
  std::vector<std::string> others;
  int workers = 1;  // processes sharing the names out
  std::function<bool(const std::string& name, const std::string& other, int worker)> move = {};
};

// Forked children that have dropped root for the unprivileged user and
// run `plan` until this object goes (or stop() is called). Needs root.
class attacker {
 public:
  explicit attacker(const attack_plan& plan);
  attacker(const attacker&) = delete;
  attacker& operator=(const attacker&) = delete;
  ~attacker();
  // Ends the children; moves() is final afterwards.
  void stop();
  // How many moves succeeded so far (renames, exchanges, custom moves that
  // said so), over all workers.
  unsigned long moves() const;

 private:
  std::vector<pid_t> pids_;
  unsigned long* moved_ = nullptr;  // shared with the children
};

// One move of the kinds above, done once now as the caller (for staged
// attacks from a test's own process or a child of its own): true when the
// name really moved. `parked` names where a replaced entry went.
bool replace_with_link(const std::string& name, const std::string& target,
                       const std::string& parked);
bool exchange_names(const std::string& a, const std::string& b);

// Runs `action` in a child that has dropped root for the unprivileged user
// and returns its exit status (126 when the change of identity failed).
int as_unprivileged(const std::function<int()>& action);
