#pragma once

// What each element of a thread document is, read leniently: an attribute of
// the wrong kind counts as absent, texts are trimmed (blank is absent),
// enumerated values are compared lower-cased, and nothing here ever fails.
// The feed, its attachments, images, reactions and event lines all read the
// document through these records.

#include "core/timestamp.h"
#include "tandrel/documents/document_node.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

namespace tandrel::chat {

// Lower-case file extensions that previews show as images.
[[nodiscard]] const QStringList& imageExtensions();
// Whether the path's extension (after the last ".", lower-cased) is an image's.
[[nodiscard]] bool hasImageExtension(const QString& path);

// The attribute's trimmed text; empty when absent, blank or not text.
[[nodiscard]] QString threadTextAttribute(const VornElement& element, std::string_view name);
// The same, untrimmed; none when absent or not text.
[[nodiscard]] std::optional<QString> threadRawTextAttribute(const VornElement& element, std::string_view name);

// A `file` or `image` child of a message.
struct ThreadAttachmentElement {
  enum class Tag { file, image };
  Tag tag = Tag::file;
  QString nodeId;  // "$id": what reactions to this attachment name
  QString path;    // trimmed; a file's one leading "/" dropped
  // Images only:
  QString imageId;
  QString mimeType;
  QString status;  // trimmed, lower-cased
  QString statusDetail;
  std::optional<double> width;  // positive, or absent
  std::optional<double> height;

  // An image element, or a file whose extension is an image's.
  [[nodiscard]] bool showsAsImage() const { return tag == Tag::image || hasImageExtension(path); }
  [[nodiscard]] bool isGenerating() const;
  [[nodiscard]] bool hasFailed() const;
};

struct ThreadReactionElement {
  QString nodeId;
  QString userName;  // trimmed, as written
  QString userKey;   // trimmed, lower-cased: tells users apart
  QString value;     // trimmed
  QString target;    // trimmed, lower-cased
  QString attachmentRef;
  std::optional<Timestamp> createdAt;

  // Only a single user-perceived character is a reaction that shows.
  [[nodiscard]] bool hasShowableValue() const;
  [[nodiscard]] bool belongsToMessage() const { return target == u"message" || attachmentRef.isEmpty(); }
  // The `$id` of the attachment it belongs to, when it does not belong to the message.
  [[nodiscard]] std::optional<QString> attachment() const;
};

struct ThreadMessageElement {
  QString id;      // trimmed "id"
  QString nodeId;  // "$id"
  QString text;    // trimmed
  QString role;    // trimmed, lower-cased
  // Untrimmed: compared exactly with the local participant's name.
  std::optional<QString> authorName;
  Timestamp createdAt;  // the clock's now when absent or unreadable
  std::vector<ThreadAttachmentElement> attachments;  // child order
  std::vector<ThreadReactionElement> reactions;
  bool hasCompleteIdentity = false;

  [[nodiscard]] bool isAgent() const { return role == u"agent"; }
  [[nodiscard]] bool hasRenderableContent() const { return !text.isEmpty() || !attachments.empty(); }
  // Only messages with both are drawn.
  [[nodiscard]] bool isDrawn() const { return hasCompleteIdentity && hasRenderableContent(); }
  // The feed's key for the message: its id, or its node id when that is blank.
  [[nodiscard]] QString key() const { return id.isEmpty() ? nodeId : id; }
};

struct ThreadReasoningElement {
  QString nodeId;
  QString summary;  // trimmed markdown
  [[nodiscard]] bool isDrawn() const { return !summary.isEmpty(); }
};

// The outputs keep their white space: leading blanks of a first output line
// are part of what the command printed.
struct ThreadExecElement {
  QString nodeId;
  QString command;  // trimmed
  QString result;
  QString stdoutText;
  QString stderrText;
};

struct ThreadEventLog {
  QString source;  // trimmed, never empty
  QString text;
};

struct ThreadEventElement {
  QString nodeId;
  QString kind;    // trimmed, lower-cased; empty when absent
  QString method;  // "agent/event" when absent
  QString name;    // name, else event_type, else method with "/" as "."
  QString eventType;
  QString state;  // lower-cased, not trimmed; "info" when absent
  QString itemType;
  QString summary;  // the method when absent
  QString headline;
  QStringList details;
  QString itemId;
  QString approvalId;
  QString path;
  QString preview;
  QString data;
  std::vector<ThreadEventLog> logs;

  // Only events of the known families are drawn.
  [[nodiscard]] bool hasDrawnKind() const;
};

enum class ThreadEntryTag { message, reasoning, exec, event, other };
[[nodiscard]] ThreadEntryTag threadEntryTag(const VornElement& element);

// The first `messages` child of the root, or null.
[[nodiscard]] VornElementPtr threadMessagesElement(const VornElement& root);
// Its child elements in document order (the feed's order); none without it.
[[nodiscard]] std::vector<VornElementPtr> threadEntryElements(const VornElement& root);

[[nodiscard]] ThreadMessageElement readThreadMessage(const VornElement& element);
[[nodiscard]] ThreadAttachmentElement readThreadAttachment(const VornElement& element);
[[nodiscard]] ThreadReactionElement readThreadReaction(const VornElement& element);
[[nodiscard]] ThreadReasoningElement readThreadReasoning(const VornElement& element);
[[nodiscard]] ThreadExecElement readThreadExec(const VornElement& element);
[[nodiscard]] ThreadEventElement readThreadEvent(const VornElement& element);
// The trimmed "name" of a `member`, empty when blank.
[[nodiscard]] QString readThreadMemberName(const VornElement& element);

// An event's detail lines: the text elements of a JSON array when the whole
// trimmed value is one, else one line per line break; trimmed, blanks dropped.
[[nodiscard]] QStringList parseEventDetailLines(const QString& details);

// A number, or a text holding one, above 0; none otherwise.
[[nodiscard]] std::optional<double> positiveDimension(const Json* value);

}  // namespace tandrel::chat
