/*
 * Hands each log message first to the live captures and then, unless one of them is quiet, to a Qt
 * logging category. One process-wide registry holds both the categories, made when a name is first
 * used and then kept, and the list of captures, which add and remove themselves. A logger looks
 * its category up once, at construction, and keeps the pointer.
 */
#include "core/logging.h"

#include <algorithm>
#include <map>
#include <memory>

namespace tandrel {

namespace {

struct Registry {
  // QLoggingCategory keeps the name pointer: the strings live here for good.
  std::map<std::string, std::pair<std::unique_ptr<std::string>, std::unique_ptr<QLoggingCategory>>>
      categories;
  std::vector<LogCapture*> captures;
};

Registry& registry() {
  // Built on first use, so a logger constructed during static initialisation already finds it.
  static Registry r;
  return r;
}

const QLoggingCategory* categoryFor(const std::string& name) {
  auto& cats = registry().categories;
  auto key = name.empty() ? std::string("tandrel") : name;
  auto it = cats.find(key);
  if (it == cats.end()) {
    // On the heap, so that the c_str() given to the category stays valid when the pointer moves
    // into the map.
    auto text = std::make_unique<std::string>(key);
    auto cat = std::make_unique<QLoggingCategory>(text->c_str(), QtInfoMsg);
    it = cats.emplace(key, std::make_pair(std::move(text), std::move(cat))).first;
  }
  return it->second.second.get();
}

}  // namespace

Logger::Logger(std::string_view name) : name_(name), category_(categoryFor(name_)) {}

void Logger::log(LogLevel level, std::string_view message) const {
  bool quiet = false;
  for (auto* capture : registry().captures) {
    // Recorded before any level check: a capture gets fine messages even where the category has
    // them disabled.
    capture->records_.push_back({name_, level, std::string(message)});
    // One quiet capture is enough to silence the output, whatever the others ask for.
    quiet = quiet || capture->quiet_;
  }
  if (quiet) return;
  const auto text = QString::fromUtf8(message.data(), qsizetype(message.size()));
  switch (level) {
    case LogLevel::fine:
      if (category_->isDebugEnabled()) {
        QMessageLogger(nullptr, 0, nullptr, category_->categoryName()).debug("%s", qUtf8Printable(text));
      }
      break;
    case LogLevel::info:
      if (category_->isInfoEnabled()) {
        QMessageLogger(nullptr, 0, nullptr, category_->categoryName()).info("%s", qUtf8Printable(text));
      }
      break;
    case LogLevel::warning:
      if (category_->isWarningEnabled()) {
        QMessageLogger(nullptr, 0, nullptr, category_->categoryName())
            .warning("%s", qUtf8Printable(text));
      }
      break;
  }
}

const Logger& rootLogger() {
  static const Logger root;
  return root;
}

LogCapture::LogCapture(bool quiet) : quiet_(quiet) { registry().captures.push_back(this); }

LogCapture::~LogCapture() {
  auto& c = registry().captures;
  c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

bool LogCapture::contains(std::string_view text) const {
  return std::any_of(records_.begin(), records_.end(),
                     [&](const LogRecord& r) { return r.message.find(text) != std::string::npos; });
}

}  // namespace tandrel
