#pragma once

// The input and the result of one tool invocation. An input is one content
// item or a stream of items sent in order; a result is one content item or a
// single-subscription stream of items (with, for streamed input, the future
// of the request stream having been sent).

#include "async/future.h"
#include "async/stream.h"
#include "tandrel/wire/content.h"

#include <memory>
#include <optional>

namespace tandrel {

class ToolInput {
public:
  virtual ~ToolInput() = default;

protected:
  ToolInput() = default;
};

using ToolInputPtr = std::shared_ptr<const ToolInput>;

class ToolContentInput final : public ToolInput {
public:
  explicit ToolContentInput(ContentPtr content) : content_(std::move(content)) {}
  [[nodiscard]] static ToolInputPtr make(ContentPtr content) {
    return std::make_shared<ToolContentInput>(std::move(content));
  }
  [[nodiscard]] const ContentPtr& content() const { return content_; }

private:
  ContentPtr content_;
};

class ToolStreamInput final : public ToolInput {
public:
  explicit ToolStreamInput(async::Stream<ContentPtr> stream) : stream_(std::move(stream)) {}
  [[nodiscard]] static ToolInputPtr make(async::Stream<ContentPtr> stream) {
    return std::make_shared<ToolStreamInput>(std::move(stream));
  }
  [[nodiscard]] const async::Stream<ContentPtr>& stream() const { return stream_; }

private:
  async::Stream<ContentPtr> stream_;
};

class ToolCallOutput {
public:
  virtual ~ToolCallOutput() = default;

protected:
  ToolCallOutput() = default;
};

using ToolCallOutputPtr = std::shared_ptr<const ToolCallOutput>;

class ToolContentOutput final : public ToolCallOutput {
public:
  explicit ToolContentOutput(ContentPtr content) : content_(std::move(content)) {}
  [[nodiscard]] const ContentPtr& content() const { return content_; }

private:
  ContentPtr content_;
};

class ToolStreamOutput final : public ToolCallOutput {
public:
  ToolStreamOutput(async::Stream<ContentPtr> stream, std::optional<async::Future<void>> requestDone)
      : stream_(std::move(stream)), requestDone_(std::move(requestDone)) {}

  // Single-subscription; keeps what arrived before it is listened to. An
  // error item ends it (the room client closes it right after).
  [[nodiscard]] const async::Stream<ContentPtr>& stream() const { return stream_; }
  // Completes when the input stream has been sent; none for single input.
  [[nodiscard]] const std::optional<async::Future<void>>& requestDone() const { return requestDone_; }

private:
  async::Stream<ContentPtr> stream_;
  std::optional<async::Future<void>> requestDone_;
};

// The output as kind T, or null when it is the other kind.
template <class T>
[[nodiscard]] const T* outputAs(const ToolCallOutputPtr& output) {
  return dynamic_cast<const T*>(output.get());
}

}  // namespace tandrel
