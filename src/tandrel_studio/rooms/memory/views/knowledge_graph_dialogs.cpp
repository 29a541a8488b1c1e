/*
 * Builds the questions and forms that ask about a change to the graph and hand the answer back as
 * a future, without making the change themselves. The delete confirmations only word a question
 * and leave the rest to askToDelete. The editors fill a dialog, open it and then turn its QVariant
 * result into an optional, which stays empty unless Save closed the dialog. The relationship form
 * also runs its fields through checkRelationshipEdit, and closes only when that yields a request.
 */
#include "tandrel_studio/rooms/memory/views/knowledge_graph_dialogs.h"

#include "components/ui/dialog.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace tandrel::studio {
namespace {

// Returned without a parent, so the caller has to place it in a dialog or layout that takes it
// over.
QPlainTextEdit* graphDialogTextArea(int minimumHeight, const QString& text) {
  auto* area = new QPlainTextEdit(text);
  QFont font = area->font();
  font.setPixelSize(12);
  area->setFont(font);
  area->setMinimumHeight(minimumHeight);
  return area;
}

QString graphDialogFixed(double value) { return QString::number(value, 'f', 2); }

}  // namespace

async::Future<bool> confirmDeleteMemoryEntity(QWidget* context, const QString& name) {
  DeleteQuestion question;
  question.title = "Delete entity " + name + "?";
  question.question = QStringLiteral("This removes the node and any connected relationships.");
  return askToDelete(context, question);
}

async::Future<bool> confirmDeleteMemoryRelationship(QWidget* context, const QString& type, const QString& source,
                                                    const QString& target) {
  DeleteQuestion question;
  question.title = "Delete relationship " + type + "?";
  question.question = source + " -> " + target;
  return askToDelete(context, question);
}

async::Future<QVariant> showFailedToDeleteEntity(QWidget* context, const QString& text) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("FailedToDeleteEntityDialog"));
  dialog->setTitle(QStringLiteral("Failed to delete entity"));
  dialog->setDescription(text);
  dialog->setExtent(480);
  // Closing is the one action added here, so the future tells when the dialog has gone rather than
  // carrying a choice.
  dialog->addAction(QStringLiteral("Close"), "outline", [dialog] { dialog->dismiss(); });
  return dialog->open();
}

async::Future<std::optional<QString>> showEditEntityContextDialog(QWidget* context, const QString& current) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("EditEntityContextDialog"));
  dialog->setTitle(QStringLiteral("Edit entity context"));
  dialog->setDescription(QStringLiteral("Update context text for this entity."));
  auto* field = graphDialogTextArea(160, current);
  field->setObjectName(QStringLiteral("EntityContextField"));
  dialog->setBody(field);
  dialog->setExtent(560);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  dialog->addAction(QStringLiteral("Save"), "primary", [dialog, field] { dialog->finish(field->toPlainText()); });
  auto opened = dialog->open();
  // Focus is requested a frame after open, because a widget takes keyboard input only once its
  // window is showing and active.
  afterNextFrame(field, [field] { field->setFocus(); });
  return opened.then([](const QVariant& result) -> std::optional<QString> {
    // Tests the type, not the text: saving an emptied field still yields a QString and returns an
    // empty value, which clears the context. A test for emptiness would turn that into a cancel.
    if (result.typeId() != QMetaType::QString) return std::nullopt;
    return result.toString();
  });
}

// Sets either the request or the error, never both, and stops at the first problem, so a missing
// type is reported before a bad confidence. For example " works_with ", a blank description and
// "0.5" give the type WORKS_WITH, no description and a confidence of 0.5.
RelationshipEditCheck checkRelationshipEdit(const QString& type, const QString& description,
                                            const QString& confidence) {
  RelationshipEditCheck check;
  const QString normalised = type.trimmed().toUpper();
  if (normalised.isEmpty()) {
    check.error = QStringLiteral("Relationship type is required.");
    return check;
  }
  RelationshipEditRequest request;
  request.relationshipType = normalised.toStdString();
  const QString trimmedDescription = description.trimmed();
  if (!trimmedDescription.isEmpty()) request.description = trimmedDescription.toStdString();
  const QString trimmedConfidence = confidence.trimmed();
  if (!trimmedConfidence.isEmpty()) {
    bool parsed = false;
    const double value = trimmedConfidence.toDouble(&parsed);
    if (!parsed || !std::isfinite(value)) {
      check.error = QStringLiteral("Confidence must be a number.");
      return check;
    }
    request.confidence = value;
  }
  check.request = std::move(request);
  return check;
}

async::Future<std::optional<RelationshipEditRequest>> showRelationshipEditDialog(
    QWidget* context, const ResolvedRelationship& relationship) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("EditRelationshipDialog"));
  dialog->setTitle(QStringLiteral("Edit relationship"));
  dialog->setDescription(QString::fromStdString(relationship.source.name) + " -> " +
                         QString::fromStdString(relationship.target.name));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* type = new QLineEdit(QString::fromStdString(normalizedRelationshipType(relationship.relationshipType)));
  type->setObjectName(QStringLiteral("RelationshipTypeField"));
  type->setPlaceholderText(QStringLiteral("relationship type"));
  auto* description =
      graphDialogTextArea(120, QString::fromStdString(relationship.description.value_or(std::string())));
  description->setObjectName(QStringLiteral("RelationshipDescriptionField"));
  auto* confidence =
      new QLineEdit(relationship.confidence ? graphDialogFixed(*relationship.confidence) : QString());
  confidence->setObjectName(QStringLiteral("RelationshipConfidenceField"));
  confidence->setPlaceholderText(QStringLiteral("confidence (optional)"));
  auto* error = new FormFailureLine;
  error->setObjectName(QStringLiteral("RelationshipEditError"));
  column->addWidget(type);
  column->addWidget(description);
  column->addWidget(confidence);
  column->addWidget(error);
  dialog->setBody(body);
  dialog->setExtent(560);
  // The request travels beside the dialog: Save fills this slot and finishes with a plain true,
  // then the continuation reads it. Both lambdas share ownership, so the slot outlives this
  // function's return.
  auto answer = std::make_shared<std::optional<RelationshipEditRequest>>();
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  dialog->addAction(QStringLiteral("Save"), "primary", [dialog, type, description, confidence, error, answer] {
    auto check = checkRelationshipEdit(type->text(), description->toPlainText(), confidence->text());
    // Returning without finish keeps the dialog open with the typed text intact, so the user can
    // correct it and save again.
    if (!check.request) {
      error->showFailure(check.error);
      return;
    }
    *answer = std::move(check.request);
    // Must follow the assignment to the slot, since the continuation reads the slot once the
    // dialog has finished.
    dialog->finish(true);
  });
  auto opened = dialog->open();
  afterNextFrame(type, [type] { type->setFocus(); });
  return opened.then([answer](const QVariant& result) -> std::optional<RelationshipEditRequest> {
    if (!result.toBool()) return std::nullopt;
    return *answer;
  });
}

}  // namespace tandrel::studio
