// Stored attachments in the feed over a thread document of the test room:
// row identities and placement, the menus and actions of each layout, open
// and download through an intercepted URL launcher, the share buttons
// against the room's files served over loopback HTTP, a streamed copy into
// the test storage toolkit; and the pending turn's previews and viewer.

#include "components/chat/feed/thread_attachment_rows.h"

#include "components/chat/feed/attachment_options_button.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/feed/chat_thread_preview.h"
#include "components/chat/feed/pending_attachment_viewer.h"
#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/chat/images/chat_thread_feed_images.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/chat/views/feed_fixture.h"
#include "components/file_preview/attachment_cards.h"
#include "components/file_preview/file_preview.h"
#include "components/file_preview/pdf_preview.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "conversation/attachments/attachment_share_peers.h"
#include "conversation/attachments/thread_attachment_identity.h"
#include "conversation/attachments/thread_attachment_share.h"
#include "conversation/elements/thread_elements.h"
#include "engine/method_channel.h"
#include "support/fake_app_context.h"
#include "support/peers/stored_file_server.h"
#include "support/peers/test_account_server.h"
#include "support/window_input.h"
#include "tandrel/services/storage_client.h"
#include "toast_texts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::waitFor;

// Builds messages with file children in a test room, shows them in a feed and checks the widgets,
// menus and outside effects that follow. Tests of stored files call message() to write and
// round-trip the elements, then show() or resize() to lay out the feed, then rowOf() to find the
// row to act on. Contents come from storage.files, which maps a path without a leading slash to
// bytes and a type. Addresses sent to the launcher collect in launched and share requests in
// shared, while sheet holds back the share sheet's answer until a test completes it. The
// pending-turn tests skip these helpers and build the feed or the viewer directly.
QStringList labelsOf(const studio::MenuItems& items) {
  QStringList out;
  for (const auto& item : items) out << item.label;
  return out;
}

// Looks at the first file child only, so the message must have at least one.
std::optional<QString> attachmentReferenceOf(const VornElementPtr& message) {
  return attachmentReference(*message->getElementsByTagName("file").front());
}

QByteArray pngBytes() {
  // A new QImage holds uninitialised pixels, so the fill is what makes the picture the same on
  // each run.
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data();
}

QByteArray pdfBytes() {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner scope ends the painter and then the writer before the buffer is read: the PDF's
    // closing part is written only when they finish, and data() taken earlier would be an
    // incomplete document.
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, "Quarterly report");
  }
  return buffer.data();
}

// Matches the accessible name or the visible text, so that icon buttons and labelled ones are
// found alike. The result is null when nothing matches, which the tests also use to prove that a
// button is absent.
QPushButton* buttonNamed(const QWidget* in, const QString& name) {
  for (auto* button : studio::findDescendants<QPushButton>(in)) {
    if (button->accessibleName() == name || button->text() == name) return button;
  }
  return nullptr;
}

class ThreadAttachmentRows : public testing::FeedFixture {
protected:
  void SetUp() override {
    FeedFixture::SetUp();
    // Each share request gets a fresh completer, so a test completes sheet only after its request
    // has arrived; completing it earlier would settle one that the next request replaces.
    peers.answer = [this] {
      sheet = async::Completer<Json>();
      return sheet.future();
    };
    // Answers the launcher's calls with true and notes the address, so a download can be checked
    // without a browser opening.
    engine::MethodChannel("tandrel/url_launcher", peers.context.platform())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          launched.push_back(call.arguments.at("url").get<std::string>());
          return async::Future<Json>::value(true);
        });
    storage.files["docs/report.pdf"] = {pdfBytes(), "application/pdf"};
    storage.files["shots/a.png"] = {pngBytes(), "image/png"};
    openRoom();
  }
  void TearDown() override {
    FeedFixture::TearDown();
    // Closed dialogs go on the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Adds one file child per path, in order, so the index given to rowOf() and paramsOf() is the
  // position in paths. A blank path still gets its child. The role is "user" for each author; only
  // the name tells Ann, the local participant, from the others.
  VornElementPtr message(const std::string& id, const std::string& author, std::vector<std::string> paths) {
    auto element = list->createChildElement(
        "message", Json{{"id", id}, {"author_name", author}, {"role", "user"}, {"text", "files " + id}});
    for (const auto& path : paths) element->createChildElement("file", Json{{"path", path}});
    roundTrip();
    return element;
  }
  // An empty openFile means that the host offers no view of its own, which is the case where the
  // feed falls back to its preview dialog.
  void show(std::function<void(const QString&)> openFile = {}) {
    auto p = feedParams();
    p.openFile = std::move(openFile);
    FeedFixture::show(std::move(p));
  }
  // Shows the feed again after the size change so that the rows take the layout of the new width:
  // 560 gives the narrow one here and 1000 the wide one. It passes no openFile, so a host view
  // given earlier is dropped.
  void resize(int width) {
    window.resize(width, 700);
    show();
  }
  [[nodiscard]] QWidget* rowOf(const VornElementPtr& element, int index = 0) const {
    return viewOf(element)->attachments().at(std::size_t(index));
  }
  // Puts the parameters together by hand, so a test can ask for a menu directly and choose `mine`
  // itself. The local name is "Ann" unless the test overwrites it.
  [[nodiscard]] ThreadAttachmentRowParams paramsOf(const VornElementPtr& element, bool mine, int index = 0) const {
    return {element, element->getElementsByTagName("file").at(std::size_t(index)), index, mine, QString("Ann")};
  }
  // Takes the last dialog found, because a dismissed one stays in the widget tree until its
  // deferred deletion runs.
  [[nodiscard]] studio::Dialog* openDialog() const {
    const auto dialogs = studio::findDescendants<studio::Dialog>(&window);
    return dialogs.isEmpty() ? nullptr : dialogs.back();
  }

  // Must stay ahead of http and shared, which are references into it and are bound in declaration
  // order.
  testing::AttachmentSharePeers peers{storage};
  testing::TestAccountServer& http = peers.http;
  std::vector<Json>& shared = peers.shared;
  std::vector<std::string> launched;
  async::Completer<Json> sheet;
};

TEST_F(ThreadAttachmentRows, RowsCarryTheirIdentityAndSitUnderTheBubbleOnTheAuthorsSide) {
  // The second path is only spaces: it makes a file child that has nothing to show.
  const auto mine = message("m1", "Ann", {"/docs/report.pdf", "  "});
  const auto theirs = message("m2", "Bob", {"docs/report.pdf"});
  show();
  const auto file = mine->getElementsByTagName("file").front();
  auto* row = rowOf(mine);
  // The identity joins the message's id and the file element's own id, here
  // "thread-attachment:m1:element:" followed by the id.
  EXPECT_EQ(attachmentIdentity(row), "thread-attachment:m1:element:" + QString::fromStdString(*file->id()));
  const auto& frames = viewOf(mine)->attachmentFrames();
  // Two frames for two file children: the blank one keeps its place in the list, so indexes still
  // line up with the elements.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(attachmentIdentity(frames[0]), attachmentIdentity(row));
  EXPECT_EQ(frames[0]->layout()->contentsMargins(), QMargins(21, 0, 21, 0));
  // Ann is the local participant, so her attachment sits on the right; Bob's is expected on the
  // left.
  EXPECT_EQ(frames[0]->layout()->itemAt(0)->alignment(), Qt::AlignRight);
  EXPECT_EQ(viewOf(theirs)->attachmentFrames()[0]->layout()->itemAt(0)->alignment(), Qt::AlignLeft);
  // A blank path shows nothing and takes no room.
  EXPECT_TRUE(frames[1]->isHidden());
  // The card opens, downloads and saves the sanitized path.
  auto* card = studio::findDescendant<ChatThreadPreview>(row);
  ASSERT_NE(card, nullptr);
  // The message stored "/docs/report.pdf"; the card reports it without the leading slash.
  EXPECT_EQ(card->path(), "docs/report.pdf");
}

TEST_F(ThreadAttachmentRows, MenusAndActionsFollowTheLayout) {
  const auto mine = message("m1", "Ann", {"docs/report.pdf"});
  const auto theirs = message("m2", "Bob", {"docs/report.pdf"});
  const auto image = message("m3", "Bob", {"shots/a.png"});
  const auto unnamed = message("m4", "Ann", {"docs/report.pdf"});
  // A blank id leaves the file without a usable reference, while its path stays valid and the card
  // can still show.
  unnamed->getElementsByTagName("file").front()->setAttribute("$id", " ");
  roundTrip();
  show();
  auto& rows = feed->attachments();
  // The bytes are no picture and need not be: the menu is expected to gain Copy because a record
  // is passed at all.
  const ThreadImageRecord record{"x", "image/png"};
  // One reference serves all the calls below, since the expected menus differ by whether there is
  // a reference and not by which message it names.
  const auto ref = attachmentReferenceOf(mine);
  // Wide.
  EXPECT_EQ(labelsOf(rows.menuItems(paramsOf(mine, true), ref, "docs/report.pdf")), (QStringList{"Open", "Download"}));
  EXPECT_EQ(labelsOf(rows.menuItems(paramsOf(image, false), ref, "shots/a.png", record)),
            (QStringList{"Open", "Copy", "Download"}));
  auto* options = studio::findDescendant<AttachmentOptionsButton>(rowOf(mine));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->button()->accessibleName(), "Attachment options");
  // The two layouts swap controls: the wide one has the options button and no share button, and
  // the narrow one below the reverse.
  EXPECT_EQ(buttonNamed(rowOf(mine), "Share attachment"), nullptr);
  // The image file's box has the wide menu once its record has loaded.
  auto* lookup = dynamic_cast<ThreadImageLookup*>(rowOf(image));
  // A file with an image path gets a loading row instead of the plain preview card, so the cast
  // also checks which kind of row was built.
  ASSERT_NE(lookup, nullptr);
  ASSERT_TRUE(testing::pumpUntil([&] { return !lookup->isLoading(); }));
  auto* box = studio::findDescendant<ChatThreadFileImage>(rowOf(image));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->menuLabels(), (QStringList{"Open", "Copy", "Download"}));
  EXPECT_NE(studio::findDescendant<AttachmentOptionsButton>(rowOf(image)), nullptr);
  // Without a reference: no reactions row, so no options or share button.
  EXPECT_EQ(studio::findDescendant<AttachmentOptionsButton>(rowOf(unnamed)), nullptr);

  // Narrow: Delete only on the local user's own messages; React only with a
  // reference and a named local participant.
  resize(560);
  EXPECT_EQ(labelsOf(rows.menuItems(paramsOf(mine, true), ref, "docs/report.pdf")),
            (QStringList{"React", "Save as...", "Delete"}));
  EXPECT_EQ(labelsOf(rows.menuItems(paramsOf(theirs, false), ref, "docs/report.pdf")),
            (QStringList{"React", "Save as..."}));
  // The same message without a reference loses React and keeps the rest.
  EXPECT_EQ(labelsOf(rows.menuItems(paramsOf(mine, true), std::nullopt, "docs/report.pdf")),
            (QStringList{"Save as...", "Delete"}));
  auto nameless = paramsOf(mine, true);
  // A name of spaces counts as no name, so React goes although the reference is there. The record
  // passed along adds Copy.
  nameless.localName = "  ";
  EXPECT_EQ(labelsOf(rows.menuItems(nameless, ref, "docs/report.pdf", record)),
            (QStringList{"Copy", "Save as...", "Delete"}));
  EXPECT_EQ(studio::findDescendant<AttachmentOptionsButton>(rowOf(mine)), nullptr);
  auto* share = buttonNamed(rowOf(mine), "Share attachment");
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->size(), QSize(40, 40));
  EXPECT_EQ(buttonNamed(rowOf(unnamed), "Share attachment"), nullptr);
}

TEST_F(ThreadAttachmentRows, OpenShowsTheHostsViewOrAPreviewAndDownloadLaunchesTheAddress) {
  const auto mine = message("m1", "Ann", {"/docs/report.pdf"});
  show();
  auto& rows = feed->attachments();
  // No host view: a preview dialog whose Download leaves it open.
  auto* target = studio::findDescendant<ChatThreadPreview>(rowOf(mine))->parentWidget();
  tandrel::testing::click(target);
  auto* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  auto* title = studio::findDescendant<QLabel>(dialog);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "File: docs/report.pdf");
  auto* preview = studio::findDescendant<studio::FilePreview>(dialog);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->path(), "docs/report.pdf");
  auto* download = buttonNamed(dialog, "Download");
  ASSERT_NE(download, nullptr);
  download->click();
  // The launch goes through the method channel and is not seen at once, so the loop is pumped
  // until the address arrives.
  ASSERT_TRUE(testing::pumpUntil([&] { return !launched.empty(); }));
  EXPECT_EQ(launched, (std::vector<std::string>{testing::storedFileUrl(http, "docs/report.pdf")}));
  // Comparing pointers shows that the very same dialog is still there, not a second one opened in
  // its place.
  EXPECT_EQ(openDialog(), dialog);
  dialog->dismiss();
  // Narrow: the dialog has no buttons.
  resize(560);
  // The future is dropped because the test watches the dialog that the call opens.
  rows.openPath("docs/report.pdf").ignore();
  ASSERT_NE(openDialog(), nullptr);
  EXPECT_EQ(buttonNamed(openDialog(), "Download"), nullptr);
  openDialog()->dismiss();
  // With the host's view, a tap goes there.
  resize(1000);
  std::vector<QString> opened;
  show([&](const QString& path) { opened.push_back(path); });
  // The rebuilt feed lies below the window's edge here: the row gets the click itself.
  QTest::mouseClick(studio::findDescendant<ChatThreadPreview>(rowOf(mine))->parentWidget(), Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<QString>{"docs/report.pdf"}));
}

TEST_F(ThreadAttachmentRows, ShareButtonsWaitForTheHandOverAndFailuresShowAToast) {
  // docs/missing.txt is deliberately not in storage.files, so the second share has to fail at its
  // download.
  const auto mine = message("m1", "Ann", {"docs/report.pdf", "docs/missing.txt"});
  resize(560);
  auto* first = buttonNamed(rowOf(mine, 0), "Share attachment");
  auto* second = buttonNamed(rowOf(mine, 1), "Share attachment");
  ASSERT_TRUE(first && second);
  first->click();
  // The busy state is expected within the click itself, before any event runs; that is what keeps
  // a quick second click from starting another share.
  EXPECT_TRUE(feed->attachments().isSharing());
  EXPECT_FALSE(first->isEnabled());
  EXPECT_FALSE(second->isEnabled());
  second->click();  // ignored while the first runs
  ASSERT_TRUE(testing::pumpUntil([&] { return !shared.empty(); }));
  // A single request proves that the click on the second button was dropped and not queued.
  EXPECT_EQ(shared.size(), 1u);
  const QString path = QString::fromStdString(shared[0]["paths"][0].get<std::string>());
  EXPECT_TRUE(path.endsWith("/report.pdf"));
  EXPECT_TRUE(shared[0].contains("origin"));
  // The download is over but the sheet has not answered yet, so the buttons must still be
  // disabled.
  EXPECT_FALSE(second->isEnabled());
  sheet.complete(Json{{"status", "success"}});
  ASSERT_TRUE(testing::pumpUntil([&] { return second->isEnabled(); }));
  EXPECT_TRUE(first->isEnabled());
  // The shared file has to outlive the hand-over, as the receiver may read it after the sheet has
  // reported success.
  EXPECT_TRUE(QFile::exists(path));

  second->click();
  ASSERT_TRUE(testing::pumpUntil([&] { return !feed->attachments().isSharing(); }));
  // The count stays at one: the second share fails before it ever reaches the sheet.
  EXPECT_EQ(shared.size(), 1u);
  EXPECT_EQ(test::toastTexts(&window),
            (std::vector<QString>{"Unable to share attachment | Download failed with status 404"}));
}

TEST_F(ThreadAttachmentRows, SavingACopyStreamsTheDownloadIntoTheUpload) {
  // Three full chunks and 17 bytes more, so the body cannot pass in fewer than four pieces of the
  // chunk size.
  QByteArray body(3 * StorageClient::kChunkSize + 17, 'r');
  storage.files["docs/big.bin"] = {body, "application/octet-stream"};
  message("m1", "Ann", {"docs/big.bin"});
  resize(560);
  feed->attachments().saveStoragePath("docs/big.bin").ignore();
  auto* saver = studio::findDescendant<ThreadStorageSaveSurface>(&window);
  ASSERT_NE(saver, nullptr);
  EXPECT_EQ(saver->nameField()->placeholderText(), "big.bin");
  // The name is typed without an extension; the stored copy is expected to take ".bin" from the
  // source, giving "copies/big-copy.bin".
  saver->nameField()->setText("copies/big-copy");
  waitFor(saver->save());
  ASSERT_EQ(storage.files.count("copies/big-copy.bin"), 1u);
  EXPECT_EQ(storage.files.at("copies/big-copy.bin").data, body);
  const auto& upload = storage.uploads().back();
  // No size is announced at the start of the upload, which fits a copy that is passed on while it
  // is still being downloaded.
  EXPECT_TRUE(upload.start["size"].is_null());
  // Only a lower bound, because the pieces arriving from the download need not line up with full
  // chunks.
  EXPECT_GE(upload.chunkSizes.size(), 4u);
}

TEST_F(ThreadAttachmentRows, PendingFilesShowAPictureOrACardAndTheViewerShowsTheirContent) {
  PendingAgentMessage pending;
  pending.id = "p1";
  pending.type = "tandrel.agent.turn.start";
  pending.text = "see attached";
  const QString png = "data:image/png;base64," + QString::fromLatin1(pngBytes().toBase64());
  // One attachment of each sort: a named picture, unnamed text with a percent escape, and a web
  // address that carries no content of its own.
  pending.attachments = {AgentFileContent{png.toStdString(), std::string("shot.png")},
                         AgentFileContent{"data:text/plain,a%20b", std::nullopt},
                         AgentFileContent{"https://example.com/files/plan.pdf", std::nullopt}};
  // Sets up the feed by hand with pending messages only, so no stored message takes part.
  ChatThreadMessages::Params p;
  p.room = client.get();
  p.path = "t.thread";
  p.scrollController = &scroll;
  p.pendingMessages = {pending};
  p.frames = &frames;
  feed = new ChatThreadMessages(std::move(p), &window);
  feed->setGeometry(window.rect());
  feed->show();
  // Lays the rows out now, so that rowWidget() below has a widget to return.
  feed->body()->relayout();
  auto* row = ChatThreadMessages::pendingViewOf(feed->rowWidget(QStringLiteral("pending-agent-message:p1")));
  ASSERT_NE(row, nullptr);
  const auto& previews = row->view()->attachments();
  ASSERT_EQ(previews.size(), 3u);
  // Only the first five fields are compared: the prefix, the message id, the index 1, an empty
  // field and 21, which is the number of characters in "data:text/plain,a%20b".
  EXPECT_EQ(attachmentIdentity(previews[1]).section(':', 0, 4), "pending-agent-attachment:p1:1::21");
  EXPECT_NE(studio::findDescendant<ChatThreadImageAttachment>(previews[0]), nullptr);
  auto* textCard = studio::findDescendant<studio::FileDefaultPreviewCard>(previews[1]);
  auto* webCard = studio::findDescendant<studio::FileDefaultPreviewCard>(previews[2]);
  ASSERT_TRUE(textCard && webCard);
  // A data URL carries content that the viewer can show, so its card invites a tap; the web
  // address does not.
  EXPECT_EQ(textCard->parentWidget()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_NE(webCard->parentWidget()->cursor().shape(), Qt::PointingHandCursor);
  tandrel::testing::click(textCard->parentWidget());
  auto* viewer = studio::findDescendant<PendingAgentAttachmentViewer>(&window);
  ASSERT_NE(viewer, nullptr);
  // The attachment has no name, so the viewer makes one up from its text type.
  EXPECT_EQ(viewer->displayName(), "attachment.txt");
  ASSERT_NE(viewer->preview(), nullptr);
  EXPECT_EQ(viewer->preview()->text(), "a b");
  buttonNamed(viewer, "Close")->click();
  EXPECT_FALSE(viewer->isVisible());
}

TEST_F(ThreadAttachmentRows, TheViewerPicksItsPreviewByTheExactMediaType) {
  using Kind = PendingAgentAttachmentPreview::Kind;
  const QString pdf = "data:application/pdf;base64," + QString::fromLatin1(pdfBytes().toBase64());
  const QString png = "data:image/png;base64," + QString::fromLatin1(pngBytes().toBase64());
  struct Case {
    QString url;
    std::optional<Kind> kind;  // none: the URL does not decode, the card shows
  };
  // The type must match exactly. Upper-case "IMAGE/PNG" falls back to a card although the bytes
  // are a good picture, and a charset parameter or broken base64 counts as a URL that does not
  // decode. section(',', 1) keeps just the base64 part of the PNG's URL.
  const std::vector<Case> cases = {
      {"data:text/plain,a%20b", Kind::text},
      {"data:application/json,%7B%7D", Kind::text},
      {"data:application/yaml,a%3A%201", Kind::text},
      {"data:text/plain;charset=utf-8,hi", std::nullopt},
      {"data:IMAGE/PNG;base64," + png.section(',', 1), Kind::card},
      {png, Kind::image},
      {pdf, Kind::pdf},
      {"data:application/zip;base64,UEsDBA==", Kind::card},
      {"data:text/plain;base64,@@", std::nullopt},
  };
  for (const auto& c : cases) {
    PendingAgentAttachmentViewer viewer(AgentFileContent{c.url.toStdString(), std::string("f")}, {});
    if (!c.kind) {
      EXPECT_EQ(viewer.preview(), nullptr) << c.url.toStdString();
      EXPECT_NE(studio::findDescendant<studio::FileDefaultPreviewCard>(&viewer), nullptr);
      continue;
    }
    ASSERT_NE(viewer.preview(), nullptr) << c.url.toStdString();
    // The URL is cut to 40 characters in the message, as the PDF's would fill the log.
    EXPECT_EQ(viewer.preview()->kind(), *c.kind) << c.url.toStdString().substr(0, 40);
    if (*c.kind == Kind::pdf) {
      auto* document = dynamic_cast<studio::PdfPreview*>(viewer.preview()->content());
      ASSERT_NE(document, nullptr);
      // The document loads asynchronously, so its error means something only once loading has
      // ended.
      ASSERT_TRUE(testing::pumpUntil([&] { return document->isLoaded(); }));
      EXPECT_FALSE(document->error().has_value());
    }
  }
  // Text is decoded as UTF-8 with malformed sequences replaced.
  PendingAgentAttachmentPreview text("text/plain", QByteArray("caf\xc3\xa9 \xff!"), "t.txt");
  // The bytes c3 a9 become one é, the lone ff becomes U+FFFD, which is ef bf bd in UTF-8, and the
  // "!" after it survives.
  EXPECT_EQ(text.text(), QString::fromUtf8("café \xef\xbf\xbd!"));
}

}  // namespace
}  // namespace tandrel::chat
