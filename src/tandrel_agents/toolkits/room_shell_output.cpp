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
  // The cut falls between characters, never inside a surrogate pair.
  auto keep = qsizetype(room);
  if (keep > 0 && text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate()) --keep;
  buffer_ += QStringView(text).first(keep);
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
