/*
 * Supplies project p1's repositories and images as server JSON, and a fixture that shows the
 * registry pages against them. digestOf gives image n the same digest wherever it appears, so
 * tests can match requests, rows and toasts by number. The fixture puts a registry host into the
 * app configuration for its own lifetime, and its helpers work on the form editors and toasts of
 * the shown window.
 */
#pragma once

// What the image registry pages' tests share: a signed-in window against
// the test account server with a registry host configured, repository and
// image records, and the row menu and text field helpers.

#include "tandrel_studio/accounts/accounts_test_support.h"
#include "tandrel_studio/accounts/credentials_test_support.h"

#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/toast.h"
#include "tandrel_studio/accounts/failure_display.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <optional>
#include <string>

namespace tandrel::studio::registries_test {

using namespace accounts_test;

inline const QByteArray kRepositoriesPath = "/accounts/projects/p1/repositories";

inline Json repositoryJson(const std::string& id, const std::string& name, const std::string& description = {},
                           Json annotations = Json::object()) {
  return {{"id", id},
          {"project_id", "p1"},
          {"name", name},
          {"description", description},
          {"annotations", std::move(annotations)},
          {"created_at", "2026-01-02T03:04:05Z"}};
}

// Pads n with zeros to the 64 digits of a SHA-256 digest: 3 gives "sha256:", 63 zeros and a 3. n
// must not be negative.
inline std::string digestOf(int n) {
  std::string hex = std::to_string(n);
  return "sha256:" + std::string(64 - hex.size(), '0') + hex;
}

// A size or time of std::nullopt leaves its key out of the record instead of sending null.
inline Json imageJson(int n, std::vector<std::string> tags, std::optional<std::int64_t> size = 1024,
                      std::optional<std::string> updated = std::string("2026-01-05T09:03:07Z")) {
  Json image = {{"digest", digestOf(n)}, {"tags", std::move(tags)}};
  if (size) image["image_size"] = *size;
  if (updated) image["updated_at"] = *updated;
  return image;
}

class RegistriesFixture : public AccountsFixture {
protected:
  // The base fixture is constructed first, so the server's URL is known here. Tests expect
  // references to begin with "registry.test/", so the spaces around the host must be trimmed by
  // the code under test.
  RegistriesFixture()
      : registry_(TandrelConfig::fromEnvironment()
                      .withApiUrlOverride(server.baseUrl().toStdString())
                      .copyWith(server.baseUrl().toStdString(), websocketUrlForApiUrl(server.baseUrl().toStdString()),
                                {.registryHost = std::optional<std::string>("  registry.test ")})) {}

  static QLineEdit* input(Form* form, const char* id) {
    auto* field = dynamic_cast<TextFormField*>(form->field(id));
    return field ? field->lineEdit() : nullptr;
  }
  static QPlainTextEdit* textArea(Form* form, const char* id) {
    auto* field = dynamic_cast<TextFormField*>(form->field(id));
    return field ? field->textEdit() : nullptr;
  }
  // Replaces an editor's text as a user does: select all, then type.
  static void retype(QWidget* editor, const QString& text) {
    testing::pressKey(editor, Qt::Key_A, Qt::ControlModifier);
    // Typing nothing would leave the selected text in place, so an empty text needs the Delete
    // key.
    if (text.isEmpty()) {
      testing::pressKey(editor, Qt::Key_Delete);
    } else {
      testing::type(editor, text);
    }
  }
  // The newest toast's title and text once one is shown after `before` toasts.
  std::pair<QString, QString> waitForToast(std::size_t before = 0) {
    ToastHost* toasts = ToastHost::of(window());
    // With one toast already shown, passing 1 waits for the second. A timeout gives two empty
    // strings.
    if (!testing::pumpUntil([&] { return toasts->toasts().size() > before; })) return {};
    QStringList texts;
    for (auto* label : toasts->toasts().back()->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) texts << label->text();
    }
    return {texts.value(0), texts.value(1)};
  }

  LogCapture log;

private:
  ScopedAppConfig registry_;
};

}  // namespace tandrel::studio::registries_test
