#pragma once

// Content: the typed payload of every room response, tool call and stream
// chunk. On the wire it is a packed message (packed_message.h) whose header
// names the kind in "type"; eight kinds exist:
//
//   kind      "type"     header keys written (in order)            tail
//   binary    "binary"   "headers"                                 data
//   link      "link"     "name", "url"                             -
//   file      "file"     "name", "mime_type"                       data
//   text      "text"     "text"                                    -
//   error     "error"    "text", "code" (only when present)        -
//   json      "json"     "json"                                    -
//   empty     "empty"    -                                         -
//   control   "control"  "method"; for "close" also "status_code"  -
//                        (1000 when none) and "message" if present
//
// Reading (`unpackContent`, `readContent`) fails with StateError
// "Unknown content type: <type>" for a kind not in the table, with TypeError
// for a non-text "type" or a required key that is missing or of the wrong
// type, and with the packed-message errors of packed_message.h. Nothing is
// caught here.
//
// "code" and "status_code" are read leniently: an integer as it is, another
// number truncated toward zero, a text holding a decimal integer as that
// integer; anything else (missing, null, a bool, a list, an object, a text
// that is not an integer, a value beyond 64 bits) gives none.

#include "core/json.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tandrel {

enum class ContentKind { binary, link, file, text, error, json, empty, control };

class Content {
public:
  virtual ~Content() = default;

  [[nodiscard]] virtual ContentKind kind() const = 0;
  // The packed-message header this content writes ("type" first).
  [[nodiscard]] virtual Json header() const = 0;
  // The binary tail (empty for kinds without one).
  [[nodiscard]] virtual QByteArray tail() const { return {}; }
  // The text form used in logs and error texts.
  [[nodiscard]] virtual std::string toString() const = 0;

  // The packed message: header() followed by tail().
  [[nodiscard]] QByteArray pack() const;

protected:
  Content() = default;
  Content(const Content&) = default;
  Content& operator=(const Content&) = default;
};

using ContentPtr = std::shared_ptr<const Content>;

// The content as kind T, or null when it is another kind.
template <class T>
[[nodiscard]] const T* contentAs(const ContentPtr& content) {
  return dynamic_cast<const T*>(content.get());
}

class BinaryContent final : public Content {
public:
  // `headers` must be a JSON object (TypeError otherwise).
  explicit BinaryContent(QByteArray data, Json headers = Json::object());

  [[nodiscard]] const QByteArray& data() const { return data_; }
  [[nodiscard]] const Json& headers() const { return headers_; }

  [[nodiscard]] ContentKind kind() const override { return ContentKind::binary; }
  [[nodiscard]] Json header() const override;
  [[nodiscard]] QByteArray tail() const override { return data_; }
  [[nodiscard]] std::string toString() const override;

private:
  QByteArray data_;
  Json headers_;
};

class LinkContent final : public Content {
public:
  LinkContent(std::string url, std::string name);

  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] const std::string& name() const { return name_; }

  [[nodiscard]] ContentKind kind() const override { return ContentKind::link; }
  [[nodiscard]] Json header() const override;
  [[nodiscard]] std::string toString() const override;

private:
  std::string url_;
  std::string name_;
};

class FileContent final : public Content {
public:
  FileContent(QByteArray data, std::string name, std::string mimeType);

  [[nodiscard]] const QByteArray& data() const { return data_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& mimeType() const { return mimeType_; }

  [[nodiscard]] ContentKind kind() const override { return ContentKind::file; }
  [[nodiscard]] Json header() const override;
  [[nodiscard]] QByteArray tail() const override { return data_; }
  [[nodiscard]] std::string toString() const override;

private:
  QByteArray data_;
  std::string name_;
  std::string mimeType_;
};

class TextContent final : public Content {
public:
  explicit TextContent(std::string text);

  [[nodiscard]] const std::string& text() const { return text_; }

  [[nodiscard]] ContentKind kind() const override { return ContentKind::text; }
  [[nodiscard]] Json header() const override;
  [[nodiscard]] std::string toString() const override;

private:
  std::string text_;
};

class ErrorContent final : public Content {
public:
  explicit ErrorContent(std::string text, std::optional<std::int64_t> code = std::nullopt);

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::optional<std::int64_t> code() const { return code_; }

  [[nodiscard]] ContentKind kind() const override { return ContentKind::error; }
  [[nodiscard]] Json header() const override;
  [[nodiscard]] std::string toString() const override;

private:
  std::string text_;
  std::optional<std::int64_t> code_;
};

class JsonContent final : public Content {
public:
  // `json` must be a JSON object (TypeError otherwise).
  explicit JsonContent(Json json);

  [[nodiscard]] const Json& json() const { return json_; }

  [[nodiscard]] ContentKind kind() const override { return ContentKind::json; }
  [[nodiscard]] Json header() const override;
  // "JsonContent: " and the object's JSON text.
  [[nodiscard]] std::string toString() const override;

private:
  Json json_;
};

class EmptyContent final : public Content {
public:
  EmptyContent() = default;

  [[nodiscard]] ContentKind kind() const override { return ContentKind::empty; }
  [[nodiscard]] Json header() const override;
  [[nodiscard]] std::string toString() const override { return "EmptyContent"; }
};

class ControlContent final : public Content {
public:
  // `method` is "open" or "close"; the status code and message only travel
  // with "close".
  explicit ControlContent(std::string method, std::optional<std::int64_t> statusCode = std::nullopt,
                          std::optional<std::string> message = std::nullopt);

  [[nodiscard]] const std::string& method() const { return method_; }
  [[nodiscard]] std::optional<std::int64_t> statusCode() const { return statusCode_; }
  [[nodiscard]] const std::optional<std::string>& message() const { return message_; }

  [[nodiscard]] ContentKind kind() const override { return ContentKind::control; }
  [[nodiscard]] Json header() const override;
  [[nodiscard]] std::string toString() const override;

private:
  std::string method_;
  std::optional<std::int64_t> statusCode_;
  std::optional<std::string> message_;
};

// Reads the packed content in `bytes` (pass an rvalue to let a data tail keep
// its storage).
[[nodiscard]] ContentPtr unpackContent(QByteArray bytes);

// Reads a content from a header already decoded and its tail (stream chunks
// carry the content header inside another header).
[[nodiscard]] ContentPtr readContent(const Json& header, QByteArray tail = {});

// `value` must be a JSON object (TypeError otherwise); returns a copy of it.
[[nodiscard]] Json jsonObject(const Json& value);

}  // namespace tandrel
