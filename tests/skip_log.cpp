// Linked into every test runner: each skipped test appends one line, its
// name and its reason, to the file named by CORVALE_SKIP_LOG, so that the
// end of a ctest run can list why tests were skipped (ctest itself shows
// only "Skipped"). Without the variable nothing is written.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

class skip_logger : public ::testing::EmptyTestEventListener {
 public:
  explicit skip_logger(std::string log) : log_(std::move(log)) {}

  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped() && part.message()[0] != '\0') reason = part.message();
    }
    if (reason.empty()) reason = "no reason given";
    for (char& c : reason) {
      if (c == '\n') c = ' ';
    }
    append(std::string(test.test_suite_name()) + "." + test.name() + ": " + reason + "\n");
  }

 private:
  // One write with O_APPEND, so that the lines of runners running side by
  // side never interleave.
  void append(const std::string& line) const {
    int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written;
    do {
      written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
  }

  std::string log_;
};

// Read at start-up, before any test can change the environment.
[[maybe_unused]] const bool registered = [] {
  const char* log = std::getenv("CORVALE_SKIP_LOG");
  if (log != nullptr && *log != '\0') {
    ::testing::UnitTest::GetInstance()->listeners().Append(new skip_logger(log));
  }
  return true;
}();

}  // namespace
