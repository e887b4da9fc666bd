// For the unit tests whose results depend on the charset of character
// types: one locale for the length of a scope, the C locale again after.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

// The UTF-8 locale every Debian system has, and why a test that needs it
// skips where it is missing.
inline constexpr const char* utf8_locale = "C.UTF-8";
inline constexpr const char* no_utf8_locale = "no C.UTF-8 locale here";

class in_locale {
 public:
  explicit in_locale(const char* name) : ok_(std::setlocale(LC_CTYPE, name) != nullptr) {}
  ~in_locale() { std::setlocale(LC_CTYPE, "C"); }
  in_locale(const in_locale&) = delete;
  in_locale& operator=(const in_locale&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// LC_ALL set to `name` in the environment for the length of a scope, as a
// user who names a locale runs a tool; the earlier value, and the C locale,
// again after.
class locale_in_environment {
 public:
  explicit locale_in_environment(const char* name) {
    if (const char* old = std::getenv("LC_ALL"); old != nullptr) earlier_ = old;
    ::setenv("LC_ALL", name, 1);
  }
  ~locale_in_environment() {
    if (earlier_)
      ::setenv("LC_ALL", earlier_->c_str(), 1);
    else
      ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
  }
  locale_in_environment(const locale_in_environment&) = delete;
  locale_in_environment& operator=(const locale_in_environment&) = delete;

 private:
  std::optional<std::string> earlier_;
};
