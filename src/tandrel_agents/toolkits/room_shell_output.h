#pragma once

// What the shell toolkit keeps of one output stream of one command: at most
// `maxLength` UTF-16 code units of its decoded text, never half a pair. Chunks
// are decoded by one UTF-8 decoder for the whole stream, so a character split
// between two chunks arrives whole; malformed bytes become U+FFFD. Once the
// buffer is full, later chunks are not decoded, only noted.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "core/text_codec.h"

namespace tandrel {

class ShellOutputAccumulator final {
 public:
  explicit ShellOutputAccumulator(std::int64_t maxLength) : maxLength_(maxLength) {}

  void add(const QByteArray& chunk);
  // The text, followed by a line feed and "... truncated ..." when some of
  // the output was dropped.
  [[nodiscard]] QString finish();

  [[nodiscard]] bool isTruncated() const { return truncated_; }

 private:
  void append(const QString& text);

  std::int64_t maxLength_;
  Utf8StreamDecoder decoder_;
  QString buffer_;
  bool truncated_ = false;
  bool finished_ = false;
};

}  // namespace tandrel
