/*
 * Builds the modal questions and the tag editor for images in a repository. The delete functions
 * each compose a DeleteQuestion, attach a factory for its detail widget and return the future of
 * askToDelete; they send no request themselves. The editor sends its own: its button starts a
 * coroutine that validates the field, calls the client and finishes the dialog with true. Dialog,
 * form, alert and button are reached through guarded pointers there, because the user may close
 * the dialog while the request is running.
 */
#include "tandrel_studio/accounts/registries/repository_image_dialogs.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/registries/repository_rules.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Upper bound on the rows built for the bulk question. deleteImagesBody yields at most five
// references and one "...and N more" line, so 8 images give 6 lines and stay below it.
constexpr int kImageDialogsListedLines = 7;

QLabel* imageDialogsText(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setProperty("role", "muted");
  return label;
}

QString imageDialogsTags(const ProjectRepositoryImage& image) {
  QStringList tags;
  for (const auto& tag : image.tags) tags << QString::fromStdString(tag);
  return tags.join(QStringLiteral(", "));
}

// Shared by the click handler and the running save. The fields are filled while the dialog is
// being built, and each turns null once Qt destroys its widget, so test them before use.
struct TagEditorState {
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
};

// The parameters are taken by value so that they live in the coroutine frame, which outlasts the
// click that started it.
async::Task<void> saveImageTags(QPointer<Dialog> dialog, std::shared_ptr<TagEditorState> state, Tandrel client,
                                std::string projectId, std::string repositoryId, std::string digest) {
  // A click while a SubmitLock holds the button ends here, so one save runs at a time.
  if (!state->form || SubmitLock::holds(state->submit)) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!fields.validate()) co_return;
  // The field's validator runs the same parser, so text that passed validate() also parses here.
  // That matters because this line stands outside the try block.
  const TextList tags = parseImageTags(formText(fields.value(), "tags"));
  if (state->alert) state->alert->clear();
  // Lives until the coroutine ends, across the co_await, so success and failure both release it
  // through the destructor.
  SubmitLock lock(state->form, state->submit);
  try {
    co_await client.updateRepositoryImageTags(projectId, repositoryId, digest, tags);
    // The dialog may have gone during the co_await, hence the renewed test. The true passed here
    // becomes the result of the future from open().
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    if (dialog && state->alert) {
      state->alert->showFailure("Unable to update image tags: " + failureText(std::current_exception()));
    }
  }
}

}  // namespace

async::Future<bool> askDeleteRepositoryImage(QWidget* context, const QString& repositoryReference,
                                             const ProjectRepositoryImage& image) {
  DeleteQuestion question{QStringLiteral("Delete Image"),
                          "Delete " + imageReference(repositoryReference, image.digest) + " from the registry?",
                          QStringLiteral("Delete Image")};
  const QString body = image.tags.empty()
                           ? QStringLiteral("This removes the manifest digest from the repository.")
                           : "This removes the manifest digest and the following tags: " + imageDialogsTags(image);
  // The text is captured by value, so the factory does not depend on the arguments of this
  // function, which are references. Each call makes a new label.
  question.detail = [body] { return imageDialogsText(body); };
  return askToDelete(context, question);
}

async::Future<bool> askDeleteRepositoryTag(QWidget* context, const QString& repositoryReference, const QString& tag,
                                           const std::string& digest) {
  DeleteQuestion question{QStringLiteral("Delete Tag"),
                          "Delete " + repositoryReference + ":" + tag + " (" + QString::fromStdString(digest) +
                              ") from the registry?",
                          QStringLiteral("Delete Tag")};
  question.detail = [] {
    return imageDialogsText(QStringLiteral("This removes only the selected tag reference. The underlying image digest "
                                           "will remain if other tags still point at it."));
  };
  return askToDelete(context, question);
}

async::Future<bool> askDeleteRepositoryImages(QWidget* context, const QString& repositoryReference,
                                              const std::vector<ProjectRepositoryImage>& images) {
  std::vector<QString> references;
  references.reserve(images.size());
  for (const auto& image : images) references.push_back(imageReference(repositoryReference, image.digest));
  DeleteQuestion question{QStringLiteral("Delete Images"), deleteImagesQuestion(int(images.size())),
                          QStringLiteral("Delete Images")};
  const QString listed = deleteImagesBody(references);
  question.detail = [listed] {
    // Created without a parent. The layout makes every line and the closing text its children, so
    // deleting this widget deletes them too.
    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("DeleteImagesDetail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const QStringList lines = listed.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size() && i < kImageDialogsListedLines; ++i) {
      auto* line = new ElidedLabel(lines[i]);
      line->setProperty("role", "code");
      column->addWidget(line);
    }
    column->addSpacing(10);
    column->addWidget(imageDialogsText(
        QStringLiteral("This removes each selected manifest digest and any tags pointing at those digests.")));
    return detail;
  };
  return askToDelete(context, question);
}

async::Future<bool> showEditRepositoryImageTagsDialog(QWidget* context, Tandrel client, QString projectId,
                                                      std::string repositoryId, QString repositoryReference,
                                                      ProjectRepositoryImage image) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("EditRepositoryImageTagsDialog"));
  dialog->setTitle(QStringLiteral("Edit Tags"));
  dialog->setDescription(imageReference(repositoryReference, image.digest));
  dialog->setExtent(520);
  auto state = std::make_shared<TagEditorState>();
  const QString initial = formatImageTagEditorValue(image.tags);
  // Captures just the starting text, so the builder holds no reference to the image or the dialog.
  auto* form = new ControlledForm([initial](QWidget*, FormController&, Form&) {
    auto* tags = new TextFormField(QStringLiteral("tags"), QStringLiteral("Tags"),
                                   QStringLiteral("Enter one OCI image tag per line. Existing tags not listed here "
                                                  "will be removed."),
                                   true);
    tags->setValue(initial.toStdString());
    tags->setPlaceholder(QStringLiteral("latest\nstable"));
    // Room for six lines of text plus 16 pixels: a line spacing of 15 gives a minimum of 106.
    tags->textEdit()->setMinimumHeight(6 * QFontMetrics(tags->textEdit()->font()).lineSpacing() + 16);
    // The parsed list is dropped; the parser is run for its exception, which keeps the check in
    // the field and the parsing at save on one rule.
    tags->setValidator(parsingValidator([](const std::string& text) { (void)parseImageTags(text); }));
    return tags;
  });
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  dialog->setBody(body);
  state->submit = dialog->addAction(QStringLiteral("Save Tags"), "primary", {});
  // With the dialog as context object, Qt drops the connection when the dialog is destroyed, so
  // the raw pointer in the lambda is not used after that. Each click passes copies of the captured
  // values, which leaves them intact for another try after a refused save.
  QObject::connect(state->submit, &QPushButton::clicked, dialog,
                   [dialog, state, client = std::move(client), project = projectId.toStdString(),
                    repository = std::move(repositoryId), digest = image.digest] {
                     saveImageTags(dialog, state, client, project, repository, digest).ignore();
                   });
  // An invalid QVariant converts to false, so a dialog closed without a result reads as not saved.
  return dialog->open().then([](const QVariant& result) { return result.toBool(); });
}

}  // namespace tandrel::studio
