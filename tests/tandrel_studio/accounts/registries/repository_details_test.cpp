/*
 * Drives the repository details sheet through clicks and key presses, and checks it against the
 * requests the test server receives. Each test fills the images vector, opens the sheet through
 * the registries page and then acts on table rows, dialogs or buttons. The server reads that
 * vector anew for each image listing, so a test changes it before the step that makes the sheet
 * reload. Deletes that must be observed midway are held by a deferred responder until the test
 * sends their reply.
 */
#include "registries_test_support.h"

#include "components/ui/badge.h"
#include "tandrel_studio/accounts/registries/registries_config.h"
#include "tandrel_studio/accounts/registries/repository_details_sheet.h"
#include "tandrel_studio/accounts/registries/repository_images_table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QProgressBar>

#include <algorithm>

namespace tandrel::studio {
namespace {

using namespace registries_test;

const QByteArray kImagesPath = kRepositoriesPath + "/r1/images";
const QByteArray kManifestsPath = kRepositoriesPath + "/r1/manifests/";

// Percent-encoding turns the colon of the digest into %3A, so the digest travels as one path
// segment: image 1 ends in "/r1/manifests/sha256%3A" and its 64 digits.
QByteArray manifestPath(int n) { return kManifestsPath + QUrl::toPercentEncoding(QString::fromStdString(digestOf(n))); }

class RepositoryDetailsTest : public RegistriesFixture {
protected:
  // The images the server lists now.
  std::vector<Json> images;

  // Returns null when no sheet appears, so callers assert on the result before using it. The
  // checks inside are EXPECT because a gtest ASSERT cannot be used in a function that returns a
  // value.
  RepositoryDetailsSheet* openSheet(Json repository = repositoryJson("r1", "team/app", "The app", {{"owner", "web"}})) {
    server.answer("GET", kRepositoriesPath,
                  HttpAnswer::json(200, {{"repositories", Json::array({repository})}, {"total", 1}}));
    // The lambda reads images at request time, not when it is installed, which lets a later change
    // show up in the next reload. Requests other than the image listing get std::nullopt and are
    // left to the answers registered with server.answer.
    server.setResponder([this](const HttpRequest& request) -> std::optional<HttpAnswer> {
      if (request.method == "GET" && request.path() == kImagesPath) return HttpAnswer::json(200, {{"images", images}});
      return std::nullopt;
    });
    auto* page = show<RegistriesConfig>([this] { return new RegistriesConfig(client(), "p1", "key"); });
    // The repository row has to be loaded before there is a cell to click.
    EXPECT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().size() == 1; }));
    testing::click(page->page()->list()->table()->cellView(0, 0));
    RepositoryDetailsSheet* sheet = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] { return (sheet = findDescendant<RepositoryDetailsSheet>(window())) != nullptr; }));
    if (sheet) {
      // Waiting for the first listing here lets tests read rows at once. It accepts a failed
      // listing as well as a loaded one, since it only asks that loading has ended.
      EXPECT_TRUE(testing::pumpUntil([&] { return !sheet->images().isLoading(); }));
    }
    return sheet;
  }
  void clickCell(RepositoryDetailsSheet* sheet, int row, int column) {
    auto* table = sheet->table();
    // The click goes to the viewport at the centre of the cell's rectangle, as mouse events of a
    // Qt item view arrive there and not at the table widget itself.
    testing::click(table->viewport(), Qt::LeftButton, {}, table->cellRect(row, column).center());
  }
  void chooseFromRowMenu(RepositoryDetailsSheet* sheet, int row, const QString& entry) {
    clickCell(sheet, row, RepositoryImagesModel::kMenuColumn);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(press(window(), entry));
  }
  static QString cell(RepositoryDetailsSheet* sheet, int row, int column, int role = Qt::DisplayRole) {
    return sheet->model()->index(row, column).data(role).toString();
  }
  // Takes the digests back out of the recorded DELETE paths, in request order, undoing the
  // encoding that manifestPath applies. Deletes of a tag use another path and are not counted.
  std::vector<std::string> deletedDigests() const {
    std::vector<std::string> digests;
    for (const auto& request : server.requests()) {
      if (request.method == "DELETE" && request.path().startsWith(kManifestsPath)) {
        digests.push_back(QUrl::fromPercentEncoding(request.path().mid(kManifestsPath.size())).toStdString());
      }
    }
    return digests;
  }
};

TEST_F(RepositoryDetailsTest, ShowsTheImagesAndKeepsASelectionThroughAReload) {
  // The four records cover a full image, one without tags, size or time, one whose time cannot be
  // parsed, and one that stays unselected until the end.
  images = {imageJson(1, {"latest", "stable"}, 187'300'000), imageJson(2, {}, std::nullopt, std::nullopt),
            imageJson(3, {"v1"}, 512, std::string("yesterday")), imageJson(4, {"v0"})};
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->reference(), "registry.test/key/team/app");
  EXPECT_TRUE(labelWithText(window(), "The app"));
  EXPECT_TRUE(findDescendant<Card>(sheet)) << "the annotations card";
  // State 3 is the table of images; the next test meets 1 for a failed load and 2 for an empty
  // repository.
  EXPECT_EQ(sheet->imagesState(), 3);
  EXPECT_EQ(cell(sheet, 0, RepositoryImagesModel::kImageColumn), QString::fromStdString(digestOf(1)));
  EXPECT_EQ(cell(sheet, 0, RepositoryImagesModel::kImageColumn, Qt::ToolTipRole),
            QString::fromStdString("registry.test/key/team/app@" + digestOf(1)));
  EXPECT_EQ(cell(sheet, 0, RepositoryImagesModel::kTagsColumn), "latest, stable");
  // 187,300,000 / 1,048,576 is 178.62, shown with one decimal.
  EXPECT_EQ(cell(sheet, 0, RepositoryImagesModel::kSizeColumn), "178.6 MiB");
  EXPECT_TRUE(cell(sheet, 0, RepositoryImagesModel::kUpdatedColumn).endsWith("ago"));
  EXPECT_FALSE(cell(sheet, 0, RepositoryImagesModel::kUpdatedColumn, Qt::ToolTipRole).isEmpty());
  EXPECT_EQ(cell(sheet, 1, RepositoryImagesModel::kTagsColumn), "Untagged");
  EXPECT_EQ(cell(sheet, 1, RepositoryImagesModel::kSizeColumn), "—");
  EXPECT_EQ(cell(sheet, 1, RepositoryImagesModel::kUpdatedColumn), "—");
  EXPECT_EQ(cell(sheet, 2, RepositoryImagesModel::kUpdatedColumn), "—") << "an unreadable time";
  EXPECT_EQ(sheet->caption()->text(), "Images in repository");
  EXPECT_FALSE(sheet->deleteImagesButton()->isVisible());

  for (int row : {0, 1, 2}) clickCell(sheet, row, RepositoryImagesModel::kSelectColumn);
  EXPECT_EQ(sheet->caption()->text(), "3 images selected");
  EXPECT_TRUE(sheet->deleteImagesButton()->isVisible());
  // Two clicks on the same box clear it and set it again, so image 3 is still selected before the
  // reload.
  clickCell(sheet, 2, RepositoryImagesModel::kSelectColumn);
  clickCell(sheet, 2, RepositoryImagesModel::kSelectColumn);

  // Image 3 moves from row 2 to row 1 here. The selection has to follow digests and not row
  // numbers: of images 1, 2 and 3 it keeps 1 and 3 and drops the one that is gone.
  images.erase(images.begin() + 1);  // deleted elsewhere
  testing::click(sheet->refreshButton());
  // Both conditions are needed: the row count shows that the new list arrived, and the loading
  // flag that the reload is over.
  ASSERT_TRUE(testing::pumpUntil([&] { return sheet->model()->rowCount() == 3 && !sheet->images().isLoading(); }));
  EXPECT_EQ(sheet->caption()->text(), "2 images selected");
  EXPECT_TRUE(sheet->model()->isSelected(digestOf(1)));
  EXPECT_TRUE(sheet->model()->isSelected(digestOf(3)));
  EXPECT_FALSE(sheet->model()->isSelected(digestOf(4)));
  EXPECT_FALSE(sheet->model()->allSelected());
  sheet->model()->setSelected(digestOf(2), true);
  EXPECT_EQ(sheet->caption()->text(), "2 images selected") << "an image no longer listed is not selectable";
  // Row 2 now holds image 4, the last one unselected, so this click completes the selection.
  clickCell(sheet, 2, RepositoryImagesModel::kSelectColumn);
  EXPECT_EQ(sheet->caption()->text(), "3 images selected");
  EXPECT_TRUE(sheet->model()->allSelected());
}

TEST_F(RepositoryDetailsTest, AMissingRepositoryAndAnEmptyOneHaveTheirOwnStates) {
  // This answer stays hidden while openSheet's responder serves the image path. Clearing the
  // responder further down uncovers it, so the sheet first opens normally and then fails on
  // reload.
  server.answer("GET", kImagesPath, HttpAnswer::json(404, {{"detail", "no such repository"}}));
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  server.setResponder({});
  // The returned result is dropped because the failure is read from images() instead.
  sheet->reload().ignore();
  ASSERT_TRUE(testing::pumpUntil([&] { return sheet->images().hasFailed(); }));
  EXPECT_EQ(sheet->imagesState(), 1);
  auto* alert = findDescendant<Alert>(sheet);
  // The search is repeated on each pass, because the alert may be created or made visible only
  // after the load has failed. The pointer found last is the one checked below.
  ASSERT_TRUE(testing::pumpUntil([&] { return (alert = findDescendant<Alert>(sheet)) && alert->isVisible(); }));
  EXPECT_EQ(alert->title(), "Unable to load images");
  EXPECT_EQ(alert->text(), "HttpException: Repository not found: r1");

  server.answer("GET", kImagesPath, HttpAnswer::json(200, {{"images", Json::array()}}));
  testing::click(sheet->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return sheet->images().isReady(); }));
  EXPECT_EQ(sheet->imagesState(), 2);
  EXPECT_TRUE(testing::pumpUntil([&] {
    // The sheet can hold several inline alerts, so the visible one is picked out by its title.
    for (auto* inline_ : findDescendants<InlineAlert>(sheet)) {
      if (inline_->isVisible() &&
          inline_->title() == "No pushed images yet. Build or push an image to this repository to see it here.") {
        return true;
      }
    }
    return false;
  }));
}

TEST_F(RepositoryDetailsTest, ABulkDeleteAttemptsEveryImageInTurnAndKeepsTheFailedSelected) {
  for (int n = 1; n <= 7; ++n) images.push_back(imageJson(n, {"t" + std::to_string(n)}));
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  // Each delete waits for the test; two of them fail.
  std::vector<std::pair<int, testing::TestAccountServer::Reply>> held;
  // Returning true takes the request over and leaves it open until the stored reply is called.
  // Other requests return false and are served as usual, so the reload after the run still works.
  server.setDeferredResponder([&](const HttpRequest& request, const testing::TestAccountServer::Reply& reply) {
    if (request.method != "DELETE") return false;
    const std::string digest = QUrl::fromPercentEncoding(request.path().mid(kManifestsPath.size())).toStdString();
    // Skips the 7 characters of "sha256:"; std::stoi then ignores the leading zeros, so the digest
    // of image 3 gives 3.
    held.emplace_back(std::stoi(digest.substr(7)), reply);
    return true;
  });
  // Clicks the middle of the first column's header, which selects every listed image.
  testing::click(sheet->table()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                 QPoint(sheet->table()->columnWidth(0) / 2, 10));
  ASSERT_EQ(sheet->caption()->text(), "7 images selected");
  testing::click(sheet->deleteImagesButton());
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "Delete 7 selected images from the registry?"));
  // The question names five images and counts the rest: 7 - 5 = 2.
  EXPECT_TRUE(labelWithText(question, "...and 2 more"));
  ASSERT_TRUE(press(question, "Delete Images"));

  for (int n = 1; n <= 7; ++n) {
    ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == std::size_t(n); })) << n;
    // Running the queued work before counting again gives a second request the chance to appear,
    // so the check fails if the deletes were to overlap.
    testing::runQueued();
    EXPECT_EQ(held.size(), std::size_t(n)) << "one request at a time";
    EXPECT_EQ(held.back().first, n) << "in list order";
    // The count is of attempts finished, failed ones included. While image 4 is being deleted the
    // line ends in "(3 of 7)" and the bar stands at 3, although image 3 failed.
    EXPECT_EQ(sheet->progressLine()->text(), QString::fromStdString("Deleting " + digestOf(n)) +
                                                 QStringLiteral(" (%1 of 7)").arg(n - 1));
    EXPECT_EQ(sheet->progressBar()->value(), n - 1);
    EXPECT_EQ(sheet->deleteImagesButton()->text(), "Deleting...");
    EXPECT_FALSE(sheet->deleteImagesButton()->isEnabled());
    EXPECT_FALSE(sheet->model()->checksEnabled());
    // Image n is still found in row n - 1 although the server's list has shrunk, so the table must
    // not reload between the deletes.
    EXPECT_TRUE(sheet->model()->isBusy(n - 1));
    const bool fails = n == 3 || n == 6;
    // The server's list is changed before the reply goes out, so a reload started by the last
    // reply already sees the result. Images 3 and 6 stay listed because their deletes fail.
    if (!fails) images.erase(std::remove_if(images.begin(), images.end(), [&](const Json& i) { return i["digest"] == digestOf(n); }), images.end());
    held.back().second(fails ? HttpAnswer::json(500, {{"detail", "locked " + std::to_string(n)}})
                             : HttpAnswer::json(200, Json::object()));
  }
  const auto [title, text] = waitForToast();
  EXPECT_EQ(title, "Unable to delete all images");
  // Only the first error is quoted: "locked 3" appears and "locked 6" does not.
  EXPECT_EQ(text, "Deleted 5; failed 2: HttpException: Failed to delete repository manifest. Status code: 500, body: "
                  "{\"detail\":\"locked 3\"}");
  // Read without a further wait, so the list must have been reloaded by the time the toast is
  // shown.
  EXPECT_EQ(sheet->model()->rowCount(), 2);
  EXPECT_EQ(sheet->caption()->text(), "2 images selected") << "the failed stay selected";
  EXPECT_TRUE(sheet->model()->isSelected(digestOf(3)));
  EXPECT_TRUE(sheet->model()->isSelected(digestOf(6)));
  EXPECT_FALSE(sheet->isBulkDeleting());
  EXPECT_FALSE(sheet->progressBar()->isVisible());
  EXPECT_TRUE(sheet->model()->checksEnabled());
  EXPECT_FALSE(sheet->model()->hasBusyRows());
}

TEST_F(RepositoryDetailsTest, ClosingTheSheetMidRunStopsItWithoutAToast) {
  for (int n = 1; n <= 3; ++n) images.push_back(imageJson(n, {}));
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  testing::TestAccountServer::Reply held;
  server.setDeferredResponder([&](const HttpRequest& request, const testing::TestAccountServer::Reply& reply) {
    if (request.method != "DELETE") return false;
    held = reply;
    return true;
  });
  for (int row = 0; row < 3; ++row) clickCell(sheet, row, RepositoryImagesModel::kSelectColumn);
  testing::click(sheet->deleteImagesButton());
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Delete Images"));
  ASSERT_TRUE(testing::pumpUntil([&] { return bool(held); }));
  // Counted while the first delete is still open, as the baseline for showing that the closed
  // sheet does not reload.
  const std::size_t listed = requestsTo("GET", kImagesPath).size();
  // The sheet is destroyed on closing, so from here on only this guarded pointer may be used; it
  // turns null with the object.
  QPointer<RepositoryDetailsSheet> watched(sheet);
  testing::pressKey(sheet->refreshButton(), Qt::Key_Escape);
  ASSERT_TRUE(testing::pumpUntil([&] { return watched.isNull(); }));
  held(HttpAnswer::json(200, Json::object()));
  // A request answered after the delete's answer went out.
  (void)testing::waitFor(client().listRepositoriesPage("p1", 1, 0));
  testing::runQueued();
  // One of the three selected images was requested before the sheet closed; the other two must not
  // follow.
  EXPECT_EQ(deletedDigests().size(), 1u) << "nothing more is deleted";
  EXPECT_EQ(requestsTo("GET", kImagesPath).size(), listed) << "nor listed";
  EXPECT_TRUE(ToastHost::of(window())->toasts().empty());
}

TEST_F(RepositoryDetailsTest, TheTagEditorReplacesTheWholeListAndRefusesABadTag) {
  images = {imageJson(1, {"latest", "old"})};
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  chooseFromRowMenu(sheet, 0, "Edit Tags");
  Dialog* editor = waitForDialog("EditRepositoryImageTagsDialog");
  ASSERT_TRUE(editor);
  Form* form = findDescendant<Form>(editor);
  QPlainTextEdit* tags = textArea(form, "tags");
  EXPECT_EQ(tags->toPlainText(), "latest\nold");
  // One character over the 128 that a tag may have.
  const QString tooLong(129, 'a');
  retype(tags, "latest\n" + tooLong);
  ASSERT_TRUE(press(editor, "Save Tags"));
  testing::runQueued();
  EXPECT_EQ(form->field("tags")->error(), "FormatException: Tag \"" + tooLong + "\" must be a valid OCI image tag");
  EXPECT_TRUE(editor->isOpen());
  EXPECT_EQ(tags->toPlainText(), "latest\n" + tooLong) << "nothing typed is lost";

  const QByteArray tagsPath = manifestPath(1) + "/tags";
  server.answer("PUT", tagsPath, HttpAnswer::json(500, {{"detail", "read-only"}}));
  // Blank entries and the repeated "latest" are dropped, so the request carries just latest and
  // stable.
  retype(tags, "latest\n\nstable,,latest");
  ASSERT_TRUE(press(editor, "Save Tags"));
  auto* alert = findDescendant<FormFailureAlert>(editor);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_TRUE(alert->text().startsWith("Unable to update image tags: HttpException: Failed to update repository image tags."));
  server.answer("PUT", tagsPath, HttpAnswer::json(200, Json::object()));
  // Changed before the second save, because the row is checked against the list that the sheet
  // loads afterwards. The editor kept its text through the failure, so pressing Save again is
  // enough.
  images = {imageJson(1, {"latest", "stable"})};
  ASSERT_TRUE(press(editor, "Save Tags"));
  ASSERT_TRUE(waitUntilClosed("EditRepositoryImageTagsDialog"));
  const auto puts = requestsTo("PUT", tagsPath);
  // The two requests are the failed save and the repeated one, which also shows that the refused
  // tag sent nothing.
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts.back().jsonBody(), (Json{{"tags", {"latest", "stable"}}}));
  EXPECT_TRUE(puts.back().header("Content-Type").startsWith("application/json"));
  const auto [title, text] = waitForToast();
  EXPECT_EQ(title, "Image tags updated");
  EXPECT_EQ(text.toStdString(), digestOf(1));
  EXPECT_EQ(cell(sheet, 0, RepositoryImagesModel::kTagsColumn), "latest, stable");
}

TEST_F(RepositoryDetailsTest, TheRowMenuCopiesAndDeletesATagOrTheImage) {
  images = {imageJson(1, {"latest"}), imageJson(2, {})};
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  chooseFromRowMenu(sheet, 0, "Copy Reference");
  const std::string reference = "registry.test/key/team/app@" + digestOf(1);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), reference);
  // Earlier toasts stay in the host's list, so each wait in this test passes the number already
  // shown: 0, 1, 2, then 3.
  EXPECT_EQ(waitForToast(0), (std::pair<QString, QString>{"Image reference copied", QString::fromStdString(reference)}));
  chooseFromRowMenu(sheet, 1, "Copy Digest");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), digestOf(2));
  EXPECT_EQ(waitForToast(1).first, "Digest copied");

  // Deleting a tag goes to the tags path by name, while deleting an image goes to its manifest
  // path by digest.
  server.answer("DELETE", kRepositoriesPath + "/r1/tags/latest", HttpAnswer::json(200, Json::object()));
  chooseFromRowMenu(sheet, 0, "Delete Tag latest");
  Dialog* question = waitForDialog("DeleteConfirmation");
  EXPECT_TRUE(labelWithText(question, QString::fromStdString("Delete registry.test/key/team/app:latest (" + digestOf(1) +
                                                             ") from the registry?")));
  // The image itself remains and only loses its tag, so its row must turn to "Untagged" once the
  // list is reloaded.
  images = {imageJson(1, {}), imageJson(2, {})};
  ASSERT_TRUE(press(question, "Delete Tag"));
  EXPECT_EQ(waitForToast(2), (std::pair<QString, QString>{"Tag deleted", "team/app:latest"}));
  EXPECT_EQ(cell(sheet, 0, RepositoryImagesModel::kTagsColumn), "Untagged");

  // A failed delete must leave the row in place and release its busy mark, which the last two
  // checks confirm.
  server.answer("DELETE", manifestPath(2), HttpAnswer::json(404, {{"detail", "gone"}}));
  chooseFromRowMenu(sheet, 1, "Delete Image");
  question = waitForDialog("DeleteConfirmation");
  EXPECT_TRUE(labelWithText(question, "This removes the manifest digest from the repository."));
  ASSERT_TRUE(press(question, "Delete Image"));
  EXPECT_EQ(waitForToast(3), (std::pair<QString, QString>{"Unable to delete image",
                                                          QString::fromStdString("HttpException: Repository manifest not found: " + digestOf(2))}));
  EXPECT_FALSE(sheet->model()->hasBusyRows()) << "the row is free again";
  EXPECT_EQ(sheet->model()->rowCount(), 2);
}

}  // namespace
}  // namespace tandrel::studio
