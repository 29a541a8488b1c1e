#pragma once

// Named loggers with the levels FINE, INFO and WARNING, written through
// QLoggingCategory (category = logger name; the root logger is "tandrel").
// Tests capture records with LogCapture. Never pass a token, secret or
// password to a logger.

#include <QLoggingCategory>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

enum class LogLevel { fine, info, warning };

struct LogRecord {
  std::string logger;  // empty for the root logger
  LogLevel level;
  std::string message;
};

class Logger final {
public:
  // The logger of that name; "" is the root logger.
  explicit Logger(std::string_view name = {});

  void fine(std::string_view message) const { log(LogLevel::fine, message); }
  void info(std::string_view message) const { log(LogLevel::info, message); }
  void warning(std::string_view message) const { log(LogLevel::warning, message); }
  void log(LogLevel level, std::string_view message) const;

  [[nodiscard]] const std::string& name() const { return name_; }

private:
  std::string name_;
  const QLoggingCategory* category_;
};

// The root logger.
[[nodiscard]] const Logger& rootLogger();

// Collects every record logged while it lives (nested captures all receive
// them). Records still go to Qt's message handler unless `quiet`.
class LogCapture final {
public:
  explicit LogCapture(bool quiet = true);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] const std::vector<LogRecord>& records() const { return records_; }
  // Whether any record's message contains `text`.
  [[nodiscard]] bool contains(std::string_view text) const;
  void clear() { records_.clear(); }

private:
  friend class Logger;
  std::vector<LogRecord> records_;
  bool quiet_;
};

}  // namespace tandrel
