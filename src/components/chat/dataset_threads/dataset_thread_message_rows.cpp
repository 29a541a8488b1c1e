/*
 * Makes the widget for one row of a dataset thread, choosing the view by the message's kind, and
 * brings an existing widget up to date where its type allows. Building and updating share the
 * functions that fill the view's parameters, so a reused view gets the same content as a new one.
 * The context supplies the callbacks and the expanded tool calls; nothing is remembered here
 * between calls. An update may hand back a different widget from the one passed in, so the caller
 * has to go on with the returned one.
 */
#include "components/chat/dataset_threads/dataset_thread_message_rows.h"

#include "components/chat/dataset_threads/dataset_thread_tap_target.h"
#include "components/chat/dataset_threads/dataset_tool_call_views.h"
#include "components/chat/feed/chat_thread_message_view.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "components/ui/studio_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::chat {
namespace {

QString messageRowText(const std::string& text) { return QString::fromStdString(text); }

// A name of white space alone counts as no name, so ownership falls back to the role and the view
// gets an empty author.
std::optional<std::string> messageRowSender(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const QString trimmed = messageRowText(*name).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

// Keeps a missing text apart from an empty one, which `messageRowText` alone could not do.
std::optional<QString> messageRowOptional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return messageRowText(*text);
}

QWidget* messageRowNotice(const DatasetThreadMessage& message, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(18, 6, 18, 6);
  auto* label = new QLabel(messageRowText(message.text), box);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  // Without this QLabel guesses the format, and a message that looks like HTML would be rendered
  // instead of shown as written.
  label->setTextFormat(Qt::PlainText);
  studio::setTextStyle(label, "muted");
  if (message.kind == "error") {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(studio::colors::kDestructive));
  }
  layout->addWidget(label);
  return box;
}

// The message must have an image. The click handler stays empty when the gallery does not list
// this item or cannot be opened.
QWidget* messageRowImage(const DatasetMessageRowContext& context, const DatasetThreadMessage& message) {
  const auto& image = *message.image;
  std::function<void()> onOpen;
  if (const auto index = galleryIndexOfItem(context.images, messageRowText(message.itemId)); index && context.openGallery) {
    // The callback and index are copied into the handler, as it can run long after the context
    // reference is gone.
    onOpen = [open = context.openGallery, at = *index] { open(at); };
  }
  if (context.imageBuilder) {
    // `onOpen` is passed as a copy, because a builder that returns null leaves the feed's own view
    // below still needing it.
    if (QWidget* built = context.imageBuilder(image, onOpen)) return built;
  }
  ChatThreadImageAttachment::Params params;
  params.imageId = messageRowOptional(image.imageId);
  params.url = messageRowOptional(image.uri);
  params.mimeType = messageRowOptional(image.mimeType);
  params.status = messageRowOptional(image.status);
  params.detail = messageRowOptional(image.statusDetail);
  params.width = image.width;
  params.height = image.height;
  params.clipCorners = true;
  params.onOpen = std::move(onOpen);
  return new ChatThreadImageAttachment(std::move(params));
}

QWidget* messageRowToolCall(const DatasetMessageRowContext& context, const DatasetThreadMessage& message,
                            QWidget* parent) {
  // A message without a parsed entry has one read from its text; `datasetToolCallCanExpand` uses
  // the same fallback, so both judge the same entry.
  const auto entry = message.toolCallEntry ? *message.toolCallEntry : toolCallEntryFromText(message.text);
  const bool canExpand = datasetToolCallCanExpand(message);
  // An id may stay in the expanded set after its call can no longer expand. Requiring `canExpand`
  // here also guarantees that the detail entry dereferenced below exists.
  const bool expanded = canExpand && context.expandedToolCalls.contains(message.itemId);
  std::function<void()> toggle;
  if (canExpand && context.toggleToolCall) {
    toggle = [toggleCall = context.toggleToolCall, id = message.itemId] { toggleCall(id); };
  }
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(kDatasetToolCallLeftInset, 0, kDatasetToolCallRightInset, 0);
  layout->setSpacing(0);
  layout->addWidget(
      new DatasetToolCallSummary(expanded ? *message.toolCallDetailEntry : entry, canExpand, toggle, box));
  // Diff panels show whether or not the call is expanded; expanding changes the summary's entry
  // alone.
  for (const auto& block : message.diffBlocks) layout->addWidget(new DatasetDiffPreviewPanel(block, box));
  return box;
}

}  // namespace

// The sender is trimmed before the comparison while `localName` is taken as it stands: " dev "
// matches "dev". A named sender is not own when there is no local name, even with the role "user".
bool datasetMessageIsOwn(const DatasetThreadMessage& message, const std::optional<std::string>& localName) {
  if (message.role == "agent") return false;
  const auto sender = messageRowSender(message.senderName);
  if (!sender) return message.role == "user";
  return localName && *sender == *localName;
}

std::vector<ChatThreadFeedImage> collectDatasetThreadImages(const std::vector<DatasetThreadMessagePtr>& messages) {
  std::vector<ChatThreadFeedImage> images;
  for (const auto& message : messages) {
    if (!message || !message->image) continue;
    const auto& image = *message->image;
    const QString id = messageRowText(image.imageId.value_or(std::string())).trimmed();
    std::optional<QString> uri;
    if (image.uri) uri = messageRowText(*image.uri).trimmed();
    // An image with a blank id and a blank or missing address is left out, so gallery positions
    // count the kept images, not the messages: if the first of three images has neither, the
    // second is at index 0.
    if (id.isEmpty() && (!uri || uri->isEmpty())) continue;
    // The item id goes in untrimmed, the same text that `messageRowImage` looks up.
    images.push_back({messageRowText(message->itemId), id, std::nullopt, uri, messageRowOptional(image.mimeType), messageRowOptional(image.status),
                      messageRowOptional(image.statusDetail)});
  }
  return images;
}

// Compares the two texts, so a detail entry that would show nothing new offers no expansion.
bool datasetToolCallCanExpand(const DatasetThreadMessage& message) {
  if (!message.toolCallDetailEntry) return false;
  const auto entry = message.toolCallEntry ? *message.toolCallEntry : toolCallEntryFromText(message.text);
  return message.toolCallDetailEntry->text() != entry.text();
}

namespace {

// Each call makes new attachment and image widgets without a parent, so call it only when the
// result goes straight to a view.
ChatThreadMessageView::Params messageRowViewParams(const DatasetMessageRowContext& context,
                                                   const DatasetThreadMessage& message, bool showHeader) {
  ChatThreadMessageView::Params view;
  view.agent = message.role == "agent";
  view.mine = datasetMessageIsOwn(message, context.localName);
  view.text = messageRowText(message.text);
  view.authorName = messageRowText(messageRowSender(message.senderName).value_or(std::string()));
  view.createdAt = message.createdAt;
  view.showHeader = showHeader;
  for (const auto& attachment : message.attachments) {
    view.attachments.push_back(buildDatasetAttachmentWidget(context.attachments, attachment));
  }
  if (message.image) view.attachments.push_back(messageRowImage(context, message));
  // Without a room or a delete action the menu offers "Copy" alone.
  view.showActions = true;
  return view;
}

}  // namespace

QWidget* buildDatasetMessage(const DatasetMessageRowContext& context, const DatasetThreadMessage& message,
                             bool showHeader, QWidget* parent) {
  if (message.kind == "tool_call") return messageRowToolCall(context, message, parent);
  // Catches each remaining kind, so an unknown one shows its text as a centred notice.
  if (message.kind != "message") return messageRowNotice(message, parent);
  return new ChatThreadMessageView(messageRowViewParams(context, message, showHeader), parent);
}

// When a new widget is made, `current` is neither deleted nor hidden here; that is left to the
// caller. A null `current` simply leads to a new widget.
QWidget* updateDatasetMessage(QWidget* current, const DatasetMessageRowContext& context,
                              const DatasetThreadMessage& message, bool showHeader, QWidget* parent) {
  auto* shown = message.kind == "message" ? dynamic_cast<ChatThreadMessageView*>(current) : nullptr;
  if (!shown) return buildDatasetMessage(context, message, showHeader, parent);
  shown->setParams(messageRowViewParams(context, message, showHeader));
  return shown;
}

// The group's author and time appear once, in a header view without text, so the messages below
// are built with their own headers off. The messages in the group must not be null.
QWidget* buildExpandedDetailGroup(const DatasetMessageRowContext& context,
                                  const DatasetThreadDetailGroupFeedItem& group, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(messageRowText(group.key));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ChatThreadMessageView::Params header;
  header.agent = true;
  header.authorName = messageRowText(group.authorName);
  header.createdAt = group.createdAt;
  header.showActions = false;
  layout->addWidget(new ChatThreadMessageView(std::move(header), box));
  layout->addSpacing(4);
  const DatasetThreadMessage* previous = nullptr;
  for (const auto& message : group.messages) {
    if (previous) {
      const bool tool = previous->kind == "tool_call" || message->kind == "tool_call";
      // The same values as `kDatasetToolCallGap` and `kDatasetMessageGap`, chosen by the same rule
      // as between feed rows: a tool call on either side gives 10, otherwise 38.
      layout->addSpacing(tool ? 10 : 38);
    }
    layout->addWidget(buildDatasetMessage(context, *message, false, box));
    previous = message.get();
  }
  return box;
}

namespace {

// Colours the text muted on a transparent bubble, so the line reads as a summary rather than a
// reply.
ChatThreadMessageView::Params detailLineViewParams(const DatasetThreadDetailGroupFeedItem& group,
                                                   std::function<void()> onTap) {
  ChatThreadMessageView::Params view;
  view.agent = true;
  view.text = messageRowText(group.collapsedText);
  view.authorName = messageRowText(group.authorName);
  view.createdAt = group.createdAt;
  view.textColor = QColor(studio::colors::kMuted);
  view.bubbleColor = QColor(Qt::transparent);
  view.showActions = false;
  // The view's own header: a line taken over by another group's row keeps it
  // and shows that group's author and time (a header made anew for each
  // line was most of what a scrolled-in line cost).
  view.onTap = std::move(onTap);
  return view;
}

}  // namespace

QWidget* buildDatasetDetailLine(const DatasetThreadDetailGroupFeedItem& group, std::function<void()> onTap,
                                QWidget* parent) {
  // The target is made empty first so that the view can be created with it as parent. Both get the
  // tap handler.
  auto* target = new DatasetThreadTapTarget(nullptr, onTap, parent);
  target->setChild(new ChatThreadMessageView(detailLineViewParams(group, onTap), target));
  return target;
}

QWidget* updateDatasetDetailLine(QWidget* current, const DatasetThreadDetailGroupFeedItem& group,
                                 std::function<void()> onTap, QWidget* parent) {
  // A null widget or one of another type fails a cast and ends in a new line, so a row that was
  // expanded before can be passed in as it is.
  auto* target = dynamic_cast<DatasetThreadTapTarget*>(current);
  auto* line = target ? dynamic_cast<ChatThreadMessageView*>(target->child()) : nullptr;
  if (!line) return buildDatasetDetailLine(group, std::move(onTap), parent);
  line->setParams(detailLineViewParams(group, onTap));
  // The handler is replaced in the target as well as in the view, or a tap on a reused line could
  // still act on the previous group. It is moved only now, after the view's parameters took their
  // copy.
  target->setOnTap(std::move(onTap));
  return target;
}

}  // namespace tandrel::chat
