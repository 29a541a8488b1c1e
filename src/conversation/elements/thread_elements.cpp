// Lenient readers of thread-document elements.

#include "conversation/elements/thread_elements.h"

#include "conversation/elements/reaction_rules.h"

#include "async/clock.h"
#include "core/json.h"
#include "core/json_try_parse.h"


#include <algorithm>
#include <array>
#include <cmath>

namespace tandrel::chat {

namespace {

// Callers test is_string() first, since get_ref throws on a JSON value of another type.
QString rawText(const Json& value) { return QString::fromStdString(value.get_ref<const std::string&>()); }

// For enumerated values, which the rest of the code compares with lower-case literals: " Running "
// is read as "running".
QString lowerText(const VornElement& element, std::string_view name) {
  return threadTextAttribute(element, name).toLower();
}

// A blank value counts as absent, so the fallback takes its place.
QString textOr(const VornElement& element, std::string_view name, const QString& fallback) {
  const QString text = threadTextAttribute(element, name);
  return text.isEmpty() ? fallback : text;
}

// Empty optional for a missing attribute and for one that isn't text, so a date stored as a number
// counts as no date. Each caller picks its own fallback.
std::optional<Timestamp> dateAttribute(const VornElement& element, std::string_view name) {
  const Json* value = element.getAttribute(name);
  if (!value || !value->is_string()) return std::nullopt;
  return Timestamp::parseIso8601Utc(rawText(*value).trimmed().toStdString());
}

template <typename Fn>
void forEachChildElement(const VornElement& element, Fn&& fn) {
  // Children that aren't elements have no asElement() and are skipped, so fn gets elements only,
  // in document order.
  for (const auto& child : element.children()) {
    if (const auto* childElement = child->asElement()) fn(*childElement);
  }
}

}  // namespace

// Stored without the dot and in lower case; hasImageExtension lowers its input to match, so an
// entry with capitals would never be found.
const QStringList& imageExtensions() {
  static const QStringList extensions = {"png", "jpg",  "jpeg", "jfif", "heic", "heif",
                                         "webp", "tif", "tiff", "gif",  "svg",  "bmp"};
  return extensions;
}

bool hasImageExtension(const QString& path) {
  // "a/photo.PNG" gives "png" and matches. A path without a dot is refused here, and one ending in
  // a dot leaves an empty extension that isn't in the list.
  const auto dot = path.lastIndexOf('.');
  if (dot < 0) return false;
  return imageExtensions().contains(path.mid(dot + 1).toLower());
}

// Keeps "absent" apart from "present but empty": an attribute holding "" returns an empty string,
// not an empty optional. Readers that need the difference, such as the event state, use this one.
std::optional<QString> threadRawTextAttribute(const VornElement& element, std::string_view name) {
  const Json* value = element.getAttribute(name);
  if (!value || !value->is_string()) return std::nullopt;
  return rawText(*value);
}

// Builds on the raw reader and merges the two cases: missing, non-text and blank attributes all
// come back as an empty string.
QString threadTextAttribute(const VornElement& element, std::string_view name) {
  return threadRawTextAttribute(element, name).value_or(QString()).trimmed();
}

std::optional<double> positiveDimension(const Json* value) {
  if (!value) return std::nullopt;
  double number = 0;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string()) {
    bool ok = false;
    number = rawText(*value).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected along
  // with zero and negatives; the second test rejects infinity.
  if (!(number > 0) || !std::isfinite(number)) return std::nullopt;
  return number;
}

bool ThreadAttachmentElement::isGenerating() const {
  // Compared as they stand: readThreadAttachment has already trimmed and lowered the status. An
  // image without a status is neither generating nor failed.
  static const std::array<QString, 5> states = {"generating", "in_progress", "queued", "running", "pending"};
  return tag == Tag::image && std::find(states.begin(), states.end(), status) != states.end();
}

bool ThreadAttachmentElement::hasFailed() const {
  return tag == Tag::image && (status == u"failed" || status == u"cancelled");
}

bool ThreadReactionElement::hasShowableValue() const { return isSingleGrapheme(value); }

std::optional<QString> ThreadReactionElement::attachment() const {
  // A target of "message" wins even when a reference is stored beside it; a blank reference also
  // means the message, so a returned value is never empty.
  if (belongsToMessage()) return std::nullopt;
  return attachmentRef;
}

bool ThreadEventElement::hasDrawnKind() const {
  static const std::array<QString, 11> kinds = {"exec",     "tool", "web",  "search", "diff", "image",
                                                "approval", "collab", "plan", "thread", "file"};
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Exact, case-sensitive match on the tag. An unknown tag becomes `other` rather than an error, so
// callers can pass over elements they don't know.
ThreadEntryTag threadEntryTag(const VornElement& element) {
  const auto& tag = element.tagName();
  if (tag == "message") return ThreadEntryTag::message;
  if (tag == "reasoning") return ThreadEntryTag::reasoning;
  if (tag == "exec") return ThreadEntryTag::exec;
  if (tag == "event") return ThreadEntryTag::event;
  return ThreadEntryTag::other;
}

VornElementPtr threadMessagesElement(const VornElement& root) {
  const auto lists = root.getElementsByTagName("messages");
  return lists.empty() ? nullptr : lists.front();
}

std::vector<VornElementPtr> threadEntryElements(const VornElement& root) {
  std::vector<VornElementPtr> entries;
  const auto list = threadMessagesElement(root);
  if (!list) return entries;
  for (const auto& child : list->children()) {
    // The asElement() test is what makes the static cast valid. The returned pointers share
    // ownership with the document, so they are the live elements and not copies.
    if (child->asElement()) entries.push_back(std::static_pointer_cast<VornElement>(child));
  }
  return entries;
}

ThreadAttachmentElement readThreadAttachment(const VornElement& element) {
  ThreadAttachmentElement attachment;
  attachment.nodeId = threadTextAttribute(element, "$id");
  attachment.path = threadTextAttribute(element, "path");
  if (element.tagName() != "image") {
    // Only one slash goes: "/docs/a.txt" becomes "docs/a.txt", and "//a" becomes "/a". The early
    // return leaves the image fields at their defaults; an image's path keeps its slash.
    if (attachment.path.startsWith('/')) attachment.path.remove(0, 1);
    return attachment;
  }
  attachment.tag = ThreadAttachmentElement::Tag::image;
  attachment.imageId = threadTextAttribute(element, "id");
  attachment.mimeType = threadTextAttribute(element, "mime_type");
  attachment.status = lowerText(element, "status");
  attachment.statusDetail = threadTextAttribute(element, "status_detail");
  attachment.width = positiveDimension(element.getAttribute("width"));
  attachment.height = positiveDimension(element.getAttribute("height"));
  return attachment;
}

ThreadReactionElement readThreadReaction(const VornElement& element) {
  ThreadReactionElement reaction;
  reaction.nodeId = threadTextAttribute(element, "$id");
  reaction.userName = threadTextAttribute(element, "user_name");
  // Derived from the trimmed name, so "Ana" and " ANA " are one user while userName keeps the
  // spelling for display.
  reaction.userKey = reaction.userName.toLower();
  reaction.value = threadTextAttribute(element, "value");
  reaction.target = lowerText(element, "target");
  reaction.attachmentRef = threadTextAttribute(element, "attachment_ref");
  reaction.createdAt = dateAttribute(element, "created_at");
  return reaction;
}

ThreadMessageElement readThreadMessage(const VornElement& element) {
  ThreadMessageElement message;
  message.id = threadTextAttribute(element, "id");
  message.nodeId = threadTextAttribute(element, "$id");
  message.text = threadTextAttribute(element, "text");
  message.role = lowerText(element, "role");
  message.authorName = threadRawTextAttribute(element, "author_name");
  // The fallback is taken at each read, so reading an undated message again gives it a later time.
  message.createdAt = dateAttribute(element, "created_at").value_or(async::now());
  // Elements with another tag pass without a check. A `message` needs a non-blank author name and
  // a role; otherwise isDrawn() is false, whatever its content.
  message.hasCompleteIdentity = element.tagName() != "message" ||
                                (!threadTextAttribute(element, "author_name").isEmpty() && !message.role.isEmpty());
  // One pass over the children: files and images share one list in their mixed order, reactions
  // get their own, and other tags are ignored.
  forEachChildElement(element, [&](const VornElement& child) {
    if (child.tagName() == "file" || child.tagName() == "image") {
      message.attachments.push_back(readThreadAttachment(child));
    } else if (child.tagName() == "reaction") {
      message.reactions.push_back(readThreadReaction(child));
    }
  });
  return message;
}

ThreadReasoningElement readThreadReasoning(const VornElement& element) {
  return {threadTextAttribute(element, "$id"), threadTextAttribute(element, "summary")};
}

ThreadExecElement readThreadExec(const VornElement& element) {
  // Filled by position, and all the fields are QString, so the order must follow the declaration
  // of ThreadExecElement: swapping two values would still compile.
  return {threadTextAttribute(element, "$id"), threadTextAttribute(element, "command"),
          threadRawTextAttribute(element, "result").value_or(QString()),
          threadRawTextAttribute(element, "stdout").value_or(QString()),
          threadRawTextAttribute(element, "stderr").value_or(QString())};
}

QStringList parseEventDetailLines(const QString& details) {
  QStringList lines;
  auto add = [&](const QString& line) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines.push_back(trimmed);
  };
  const QString trimmed = details.trimmed();
  // A cheap test before parsing. Text such as "[1] done" doesn't end in a bracket and goes
  // straight to the line split; bracketed text that fails to parse falls through to it as well.
  if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
    const auto parsed = json::tryParse(trimmed.toStdString());
    if (parsed && parsed->is_array()) {
      for (const auto& item : *parsed) {
        if (item.is_string()) add(rawText(item));
      }
      // A valid array is final even if it gave no lines: "[1, 2]" yields an empty list, not its
      // own source text.
      return lines;
    }
  }
  for (const auto& line : details.split('\n')) add(line);  // "\r" goes with the trimming
  return lines;
}

ThreadEventElement readThreadEvent(const VornElement& element) {
  ThreadEventElement event;
  event.nodeId = threadTextAttribute(element, "$id");
  event.kind = lowerText(element, "kind");
  // Read before name and summary, which fall back on it. With only the method "turn/started"
  // present, the name becomes "turn.started" and the summary "turn/started".
  event.method = textOr(element, "method", "agent/event");
  event.eventType = threadTextAttribute(element, "event_type");
  event.name = textOr(element, "name", event.eventType.isEmpty() ? QString(event.method).replace('/', '.')
                                                                  : event.eventType);
  const auto state = threadRawTextAttribute(element, "state");
  // The default replaces only a missing or non-text state; one stored as "" stays empty.
  event.state = state ? state->toLower() : QStringLiteral("info");
  event.itemType = lowerText(element, "item_type");
  event.summary = textOr(element, "summary", event.method);
  event.headline = threadTextAttribute(element, "headline");
  event.details = parseEventDetailLines(threadRawTextAttribute(element, "details").value_or(QString()));
  event.itemId = threadTextAttribute(element, "item_id");
  event.approvalId = threadTextAttribute(element, "approval_id");
  event.path = threadTextAttribute(element, "path");
  event.preview = threadTextAttribute(element, "preview");
  event.data = threadTextAttribute(element, "data");
  forEachChildElement(element, [&](const VornElement& child) {
    if (child.tagName() != "log") return;
    const auto source = threadRawTextAttribute(child, "source");
    const auto text = threadRawTextAttribute(child, "text");
    // A log needs both attributes and a non-blank source. Its text may be empty and is kept
    // untrimmed, unlike the source.
    if (!source || !text || source->trimmed().isEmpty()) return;
    event.logs.push_back({source->trimmed(), *text});
  });
  return event;
}

QString readThreadMemberName(const VornElement& element) { return threadTextAttribute(element, "name"); }

}  // namespace tandrel::chat
