#include "tandrel_agents/toolkits/room_shell_output.h"

namespace tandrel {

void ShellOutputAccumulator::add(const QByteArray& chunk) {
  if (finished_) return;
  if (std::int64_t(buffer_.size()) >= maxLength_) {
    truncated_ = true;
    return;
  }
  append(decoder_.decode(chunk));
}

void ShellOutputAccumulator::append(const QString& text) {
  const std::int64_t room = maxLength_ - std::int64_t(buffer_.size());
  if (std::int64_t(text.size()) <= room) {
    buffer_ += text;
    return;
  }
  buffer_ += QStringView(text).first(qsizetype(room));
  truncated_ = true;
}

QString ShellOutputAccumulator::finish() {
  if (!finished_) {
    finished_ = true;
    // A character cut off by the end of the stream.
    if (!truncated_) {
      const QString rest = decoder_.finish();
      if (!rest.isEmpty()) append(rest);
    }
  }
  return truncated_ ? buffer_ + QStringLiteral("\n... truncated ...") : buffer_;
}

}  // namespace tandrel
