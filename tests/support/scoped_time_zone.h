#pragma once

// Pins the machine's time zone (TZ) for the lifetime of the object, for
// tests of local times; the previous zone comes back afterwards.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tandrel::testing {

class ScopedTimeZone final {
public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> saved_;
};

}  // namespace tandrel::testing
