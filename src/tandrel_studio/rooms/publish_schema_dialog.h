#pragma once

// PublishVornSchemaDialog: publishes the schema a ".schema" document
// describes as one of the room's schemas, ".schemas/<name>.json", never
// replacing one of that name. The name is one plain name (lower-case
// letters, digits, dashes and periods, starting and ending with a letter
// or digit), so a schema cannot be written outside ".schemas". Errors stay
// in the dialog, in red above the field.

#include "async/future.h"
#include "tandrel/documents/document.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class Dialog;

inline constexpr const char* kSchemaNameRequired = "A name is required";
inline constexpr const char* kSchemaNameRule =
    "A name may hold lowercase letters, numbers, dashes and periods, and starts and ends with a letter or number";

// None when `name` may be published, else what is wrong with it.
[[nodiscard]] std::optional<QString> schemaNameError(const QString& name);
// Where a schema of that name is stored.
[[nodiscard]] std::string publishedSchemaPath(const QString& name);

class PublishVornSchemaDialog final : public QWidget {
public:
  PublishVornSchemaDialog(RoomClient& room, VornDocumentPtr document, QWidget* parent = nullptr);

  // Opens the dialog over `context`'s window; true once published.
  static async::Future<QVariant> open(QWidget* context, RoomClient& room, VornDocumentPtr document);

  [[nodiscard]] QLineEdit* nameField() const { return name_; }
  [[nodiscard]] QLabel* errorLabel() const { return error_; }
  [[nodiscard]] QPushButton* publishButton() const { return publish_; }
  [[nodiscard]] bool isPublishing() const { return publishing_; }

private:
  bool validate();
  async::Task<void> publish();
  void showError(const QString& text);

  RoomClient& room_;
  VornDocumentPtr document_;
  QLineEdit* name_;
  QLabel* error_;
  QPushButton* publish_ = nullptr;
  bool validated_ = false;
  bool publishing_ = false;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
