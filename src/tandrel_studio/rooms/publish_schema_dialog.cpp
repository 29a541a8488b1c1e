#include "tandrel_studio/rooms/publish_schema_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "session/utils/service_name.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"
#include "tandrel/documents/schema_document.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kPublishDialogWidth = 500;
constexpr int kPublishDialogHeight = 400;

}  // namespace

std::optional<QString> schemaNameError(const QString& name) {
  if (name.isEmpty()) return QString::fromLatin1(kSchemaNameRequired);
  if (!isValidDottedServiceName(name)) return QString::fromLatin1(kSchemaNameRule);
  return std::nullopt;
}

std::string publishedSchemaPath(const QString& name) { return ".schemas/" + name.toStdString() + ".json"; }

PublishVornSchemaDialog::PublishVornSchemaDialog(RoomClient& room, VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), room_(room), document_(std::move(document)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  error_ = new QLabel;
  error_->setObjectName("publishSchemaError");
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kDestructive));
  error_->hide();
  name_ = new QLineEdit;
  name_->setAccessibleName(QStringLiteral("Schema name"));
  name_->setPlaceholderText(QStringLiteral("Name"));
  QObject::connect(name_, &QLineEdit::textChanged, this, [this] {
    if (validated_) validate();
  });
  QObject::connect(name_, &QLineEdit::returnPressed, this, [this] { publish().ignore(); });
  auto* hint = new QLabel(QStringLiteral("Lowercase letters, numbers, dashes and periods"));
  setTextStyle(hint, "muted");
  layout->addWidget(error_);
  layout->addWidget(name_);
  layout->addWidget(hint);
  layout->addStretch(1);
  setMinimumHeight(kPublishDialogHeight - 200);
}

async::Future<QVariant> PublishVornSchemaDialog::open(QWidget* context, RoomClient& room, VornDocumentPtr document) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(QStringLiteral("Publish VornSchema"));
  dialog->setDescription(QStringLiteral("Pick a name to publish your schema as"));
  dialog->setExtent(kPublishDialogWidth);
  auto* body = new PublishVornSchemaDialog(room, std::move(document));
  dialog->setBody(body);
  body->publish_ = dialog->addAction(QStringLiteral("Publish"), "primary", [body] { body->publish().ignore(); });
  dialog->setMinimumHeight(kPublishDialogHeight);
  auto result = dialog->open();
  body->name_->setFocus(Qt::OtherFocusReason);
  return result;
}

void PublishVornSchemaDialog::showError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

bool PublishVornSchemaDialog::validate() {
  validated_ = true;
  const auto error = schemaNameError(name_->text());
  showError(error.value_or(QString()));
  return !error;
}

async::Task<void> PublishVornSchemaDialog::publish() {
  co_await async::bind(lifetime_);
  if (publishing_ || !validate()) co_return;
  publishing_ = true;
  if (publish_) publish_->setEnabled(false);
  const QString name = name_->text();
  std::exception_ptr failure;
  try {
    const auto schema = schemaFromVornSchemaDocument(*document_);
    const std::string text = schema.toJson().dump();
    StorageUploadOptions options;
    options.overwrite = false;
    auto uploading = room_.storage().upload(publishedSchemaPath(name), QByteArray::fromStdString(text), options);
    co_await uploading;
  } catch (...) {
    failure = std::current_exception();
  }
  publishing_ = false;
  if (publish_) publish_->setEnabled(true);
  if (failure) {
    showError(QString::fromStdString(describeError(failure)));
    co_return;
  }
  if (auto* dialog = Dialog::of(this)) dialog->finish(true);
}

}  // namespace tandrel::studio
