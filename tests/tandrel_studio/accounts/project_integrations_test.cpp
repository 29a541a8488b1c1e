/*
 * Runs the project settings page against a scripted server and checks what it downloads, shows and
 * uploads. A test hands `open` the answer for the settings file, reaches the form's inputs through
 * `input`, types like a user, and then inspects the recorded requests. A save is a read followed
 * by a write: the form is validated, the file is downloaded again, the form's sections are merged
 * into it and the result is uploaded. Answers must therefore be registered before the click that
 * needs them, and results are waited for with `pumpUntil` because they arrive through the event
 * loop.
 */
#include "accounts_test_support.h"
#include "credentials_test_support.h"

#include "components/forms/controlled_form.h"
#include "components/ui/form.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/project_integrations.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

const QByteArray kDownloadPath = "/projects/p1/storage/download";
const QByteArray kUploadPath = "/projects/p1/storage/upload";

class ProjectIntegrationsTest : public AccountsFixture {
protected:
  // The answer is registered before the page exists, because showing the page starts the download.
  // The wait uses EXPECT because GoogleTest's ASSERT macros need a function returning void.
  ProjectIntegrations* open(HttpAnswer file) {
    server.answer("GET", kDownloadPath, std::move(file));
    auto* page = show<ProjectIntegrations>([this] { return new ProjectIntegrations(client(), "p1"); });
    EXPECT_TRUE(testing::pumpUntil([&] { return !page->settings().isLoading(); }));
    return page;
  }
  // Returns null both when the page has no form and when the form has no such field, so a test can
  // use it to assert that a field is absent.
  static QLineEdit* input(ProjectIntegrations* page, const char* id) {
    if (!page->form()) return nullptr;
    auto* field = page->form()->form().field(id);
    return field ? findDescendant<QLineEdit>(field) : nullptr;
  }

  // Captures for the whole test, so a check on the last line still covers the load and each save
  // before it.
  LogCapture log;
};

TEST_F(ProjectIntegrationsTest, AMissingFileGivesAnEmptyFormAndASaveWritesOntoTheFreshFile) {
  // A 404 counts as a project without settings yet: the form opens empty instead of showing a load
  // error.
  auto* page = open(HttpAnswer::json(404, {{"detail", "file was not found"}}));
  ASSERT_TRUE(page->form());
  EXPECT_EQ(queryValue(requestsTo("GET", kDownloadPath).at(0), "path"), ".tandrel/project-settings.json");
  EXPECT_FALSE(input(page, "admission_url")) << "no admission fields without the project's support";
  EXPECT_TRUE(findDescendant<QLabel>(page, "IntegrationsStorageNotice"));
  EXPECT_EQ(input(page, "openai_api_key")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(findDescendant<QLabel>(page->form()->form().field("openai_base_url"), "HttpsPrefix"));

  testing::type(input(page, "openai_api_key"), "sk-live-openai-1");
  testing::type(input(page, "openai_base_url"), "http://proxy.example.com/v1");
  testing::click(page->saveButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return !page->form()->form().field("openai_base_url")->error().isEmpty(); }));
  auto* address = input(page, "openai_base_url");
  // Typing inserts at the cursor, so the old address is selected first and the new text replaces
  // it.
  testing::pressKey(address, Qt::Key_A, Qt::ControlModifier);
  testing::type(address, " https://proxy.example.com/v1 ");

  // Someone else wrote the file meanwhile: their keys survive the save.
  server.answer("GET", kDownloadPath,
                HttpAnswer::json(200, {{"admission", {{"url", "https://adm.example"}}}, {"rooms", {{"x", 1}}}}));
  server.answer("POST", kUploadPath, HttpAnswer::json(200, Json::object()));
  testing::click(page->saveButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return !requestsTo("POST", kUploadPath).empty() && !page->isSaving(); }));
  // One download came from opening the page and one from the accepted save; the refused save added
  // none.
  EXPECT_EQ(requestsTo("GET", kDownloadPath).size(), 2u) << "downloaded again just before the upload";
  const auto upload = requestsTo("POST", kUploadPath).at(0);
  EXPECT_EQ(queryValue(upload, "path"), ".tandrel/project-settings.json");
  // Compared as raw text, so key order counts too: `admission` and `rooms` come first from the
  // fresh file, then the form's sections, with untouched ones written as empty objects.
  EXPECT_EQ(upload.body.toStdString(),
            R"({"admission":{"url":"https://adm.example"},"rooms":{"x":1},)"
            R"("openai":{"api_key":"sk-live-openai-1","base_url":"https://proxy.example.com/v1"},"anthropic":{},"otel":{}})");
  EXPECT_EQ(page->current()->at("openai").at("api_key"), "sk-live-openai-1");
  EXPECT_TRUE(log.lineHolding("sk-live-openai-1").isEmpty());
}

TEST_F(ProjectIntegrationsTest, AFileThatDoesNotReadShowsNoForm) {
  // The first body is valid JSON but an array, not an object. The second is an object whose string
  // is broken UTF-8: the byte c3 needs a continuation byte and 28 is not one.
  for (const QByteArray& bytes : {QByteArray("[1]"), QByteArray("{\"a\":\"\xc3\x28\"}")}) {
    auto* page = open(HttpAnswer::text(200, bytes, "application/json"));
    EXPECT_FALSE(page->form());
    auto* text = findDescendant<CenteredText>(page, "IntegrationsLoadError");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().startsWith("Unable to read the project settings: The project settings file")) << text->text().toStdString();
  }
}

TEST_F(ProjectIntegrationsTest, TheAdmissionFieldsWhereSupportedAndAFailedUploadKeepsTheForm) {
  // The flag inside the file itself decides whether the admission fields exist; the empty file of
  // the first test gave none.
  auto* page = open(HttpAnswer::json(
      200, {{"supports_admission_controller", true}, {"otel", {{"export_base_url", "https://otel.example.com"}}}}));
  ASSERT_TRUE(input(page, "admission_url"));
  EXPECT_EQ(input(page, "otel_export_base_url")->text(), "otel.example.com");
  testing::type(input(page, "admission_url"), "http://adm.example/check");
  testing::type(input(page, "admission_authorization"), "Bearer adm-secret");
  testing::click(page->saveButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return !page->form()->form().field("admission_url")->error().isEmpty(); }));
  // Lets work queued by the click run first; without this, a request sent slightly later would
  // escape the count.
  testing::runQueued();
  EXPECT_EQ(requestsTo("GET", kDownloadPath).size(), 1u) << "an invalid form reads and sends nothing";

  auto* admission = input(page, "admission_url");
  testing::pressKey(admission, Qt::Key_A, Qt::ControlModifier);
  testing::type(admission, "https://adm.example/check");
  // The download answer from `open` still stands, so the save gets past its fresh read and fails
  // at the upload.
  server.answer("POST", kUploadPath, HttpAnswer::json(503, {{"detail", "storage is read-only"}}));
  testing::click(page->saveButton());
  auto* alert = findDescendant<FormFailureAlert>(page);
  // Waits for the end of saving as well as for the text, since the button is checked for being
  // enabled further down.
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty() && !page->isSaving(); }));
  EXPECT_TRUE(alert->text().startsWith("Unable to save settings: ")) << alert->text().toStdString();
  EXPECT_TRUE(alert->text().contains("storage is read-only"));
  EXPECT_FALSE(alert->text().contains("adm-secret"));
  EXPECT_EQ(input(page, "admission_authorization")->text(), "Bearer adm-secret") << "the typed values stay";
  EXPECT_FALSE(page->current()->contains("admission")) << "the page's settings change only after an upload";
  EXPECT_TRUE(page->saveButton()->isEnabled());
  // The refused upload was still recorded, so its body shows that both typed admission values were
  // sent together.
  EXPECT_EQ(Json::parse(requestsTo("POST", kUploadPath).at(0).body.toStdString())["admission"],
            (Json{{"url", "https://adm.example/check"}, {"authorization", "Bearer adm-secret"}}));
  EXPECT_TRUE(log.lineHolding("adm-secret").isEmpty());
}

}  // namespace
}  // namespace tandrel::studio
