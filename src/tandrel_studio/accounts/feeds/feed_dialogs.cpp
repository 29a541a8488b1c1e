/*
 * Opens the dialogs that create, edit and delete a feed or send it a message, each answering
 * through a future. The new and edit dialogs share one form and one save coroutine, told apart by
 * whether the state holds a feed. A shared state object links the form, the submit button, the
 * coroutine and the dialog's result. A submit validates, locks, calls the client and closes the
 * dialog only on success; a failure is written into the alert and the dialog stays open.
 */
#include "tandrel_studio/accounts/feeds/feed_dialogs.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/searchable_select.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/feeds/feed_messages.h"
#include "tandrel_studio/accounts/resource_forms.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Held by shared_ptr from the form's builder, the click handler and the running save, so it
// outlives the dialog if a call is still pending. `feed` must be set before the form is built,
// because the builder reads it to choose between the new and the edit layout.
struct FeedFormState {
  FeedFormState(Tandrel client, std::string projectId) : client(std::move(client)), projectId(std::move(projectId)) {}

  Tandrel client;
  std::string projectId;
  std::optional<Feed> feed;  // none: a new one
  // The widgets belong to the dialog. QPointers turn null when it destroys them, which the save
  // tests for after waiting.
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
  // Filled only once the client call has succeeded; openFeedDialog reads it for its answer.
  std::optional<Feed> saved;
};

// Turns lines into pixels: at a line spacing of 17, 3 lines give 3 * 17 + 16 = 67. It is a
// minimum, so the layout may still make the field taller.
void feedDialogsMinLines(TextFormField* field, int lines) {
  QPlainTextEdit* edit = field->textEdit();
  edit->setMinimumHeight(lines * QFontMetrics(edit->font()).lineSpacing() + 16);
}

// For facts the edit form shows but does not let change. These are plain labels, not form fields,
// so they add nothing to the form's values.
QWidget* feedCaption(const QString& caption, const QString& text, const QString& name) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* above = new QLabel(caption);
  above->setProperty("role", "muted");
  column->addWidget(above);
  auto* shown = new QLabel(text);
  shown->setObjectName(name);
  shown->setProperty("role", "title");
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(shown);
  return box;
}

QLabel* feedMutedNote(const QString& text) {
  auto* note = new QLabel(text);
  note->setProperty("role", "muted");
  note->setWordWrap(true);
  return note;
}

// Any value other than "public" or "project" gets the text for "private".
QString feedVisibilityDescription(const QString& value) {
  if (value == QStringLiteral("public")) return QStringLiteral("Anyone who can see the feed can subscribe a room to it.");
  if (value == QStringLiteral("project")) {
    return QStringLiteral("Any member of the project can read it and attach room subscriptions.");
  }
  return QStringLiteral("Only project developers can read it or manage subscriptions.");
}

// The select shows the values; the muted line under it describes the chosen one.
QWidget* feedVisibilityField() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  std::vector<SelectOption> options;
  for (const char* value : {"public", "project", "private"}) {
    options.push_back({QString::fromLatin1(value), QString::fromLatin1(value)});
  }
  auto* field = new SelectFormField(QStringLiteral("visibility"), QStringLiteral("Visibility"), std::move(options));
  field->setValue("private");
  column->addWidget(field);
  // Has to describe the same value the field was just given, since the handler that keeps the two
  // in step is attached only below.
  auto* described = feedMutedNote(feedVisibilityDescription(QStringLiteral("private")));
  described->setObjectName(QStringLiteral("FeedVisibilityDescription"));
  column->addWidget(described);
  // The label is captured as a bare pointer; it sits in the same box as the select and shares its
  // lifetime.
  field->select()->setOnChanged([described](const QString& value) { described->setText(feedVisibilityDescription(value)); });
  return box;
}

QWidget* feedFormFields(const std::shared_ptr<FeedFormState>& state) {
  // The builder owns a share of the state, while the state refers back to the form only through a
  // QPointer, so the two do not keep each other alive.
  auto* form = new ControlledForm([state](QWidget*, FormController&, Form&) {
    const std::optional<Feed>& feed = state->feed;
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    if (feed) fields->addWidget(feedCaption(QStringLiteral("Feed Id"), QString::fromStdString(feed->id), QStringLiteral("FeedId")));
    auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Name"));
    name->setValue(feed ? feed->name : std::string());
    // Trimming is for the test only: a name of three blanks is refused, but a name with blanks
    // around it is not altered here.
    name->setValidator([](const Json& value) -> std::optional<QString> {
      const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
      if (text.trimmed().isEmpty()) return QStringLiteral("required");
      return std::nullopt;
    });
    fields->addWidget(name);
    auto* description = new TextFormField(QStringLiteral("description"), QStringLiteral("Description"), {}, true);
    description->setValue(feed ? feed->description : std::string());
    feedDialogsMinLines(description, 3);
    fields->addWidget(description);
    // An existing feed has its visibility as a caption, so the form then has no "visibility"
    // value; saveFeedForm asks for one only when creating.
    if (feed) {
      fields->addWidget(feedCaption(QStringLiteral("Visibility"), QString::fromStdString(feed->visibility),
                                    QStringLiteral("FeedVisibility")));
    } else {
      fields->addWidget(feedVisibilityField());
    }
    auto* paused = new CheckboxFormField(QStringLiteral("paused"), QStringLiteral("Paused"),
                                         QStringLiteral("Paused feeds reject publishes and new subscriptions."));
    paused->setValue(feed ? feed->paused : false);
    fields->addWidget(paused);
    auto* annotations = annotationsFormField(feed ? feed->annotations : TextMap{}, QStringLiteral("annotations"),
                                            QStringLiteral("Annotations (JSON object)"), true);
    fields->addWidget(annotations);
    auto* schema = new TextFormField(QStringLiteral("messageSchema"), QStringLiteral("Message Schema (JSON, optional)"),
                                     {}, true);
    schema->setValue(prettyJson(feed ? feed->messageSchema : std::nullopt));
    schema->setPlaceholder(QStringLiteral("{\n  \"type\": \"object\"\n}"));
    feedDialogsMinLines(schema, 8);
    // The parsed result is thrown away, as only a parse failure matters here. The save parses the
    // text again with the same function, so check and save accept the same input.
    schema->setValidator(parsingValidator([](const std::string& text) { (void)parseOptionalJson(text); }));
    fields->addWidget(schema);
    return content;
  });
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  return body;
}

// Takes its arguments by value because the coroutine goes on after the click handler has returned;
// references could dangle across the co_await. Failures derived from std::exception end in the
// alert and do not leave the task.
async::Task<void> saveFeedForm(QPointer<Dialog> dialog, std::shared_ptr<FeedFormState> state) {
  // Leaves quietly when the form is gone or a submit is already under way, so a second click does
  // not send the feed twice.
  if (!state->form || SubmitLock::holds(state->submit)) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!fields.validate()) {
    revealFirstFieldError(fields);
    co_return;
  }
  // A copy taken before the wait; from here on the save works from it and no longer reads the
  // fields.
  const Json values = fields.value();
  // Taken after validation, so an invalid form is not locked. As a local of the coroutine it lives
  // across the co_await and ends with the body, on success and on failure alike.
  SubmitLock lock(state->form, state->submit);
  try {
    // Parsing sits inside the try, so text that fails here is reported in the alert just like a
    // failed call.
    const TextMap annotations = annotationsFromForm(values);
    const std::optional<Json> schema = parseOptionalJson(formText(values, "messageSchema"));
    const std::string name = formText(values, "name");
    const std::string description = formText(values, "description");
    const Json flag = valueAtPath(values, "paused", ".");
    // A missing or non-boolean value counts as not paused.
    const bool paused = flag.is_boolean() && flag.get<bool>();
    if (!state->feed) {
      std::string visibility = formText(values, "visibility");
      // Falls back to the choice the select starts with.
      if (visibility.empty()) visibility = "private";
      state->saved = co_await state->client.createFeed(state->projectId, name, description, visibility, paused,
                                                       annotations, schema);
    } else {
      co_await state->client.updateFeed(state->projectId, state->feed->id, name, description, paused, annotations,
                                        schema);
      // The answer to an edit is put together from the feed as it was opened plus the fields just
      // sent, so its id and visibility carry over unchanged.
      Feed updated = *state->feed;
      updated.name = name;
      updated.description = description;
      updated.paused = paused;
      updated.annotations = annotations;
      updated.messageSchema = schema;
      state->saved = std::move(updated);
    }
    // The dialog may have been closed during the call. `saved` is already set at this point, which
    // the dialog's continuation relies on.
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    // Must be taken inside the handler, where the exception is still current.
    const auto failure = std::current_exception();
    // Either widget can have gone during the wait, hence the tests before writing.
    if (dialog && state->alert) state->alert->showFailure("Unable to save feed: " + failureText(failure));
  }
}

async::Future<std::optional<Feed>> openFeedDialog(QWidget* context, const QString& name, const QString& title,
                                                  const QString& description, const QString& submitText,
                                                  std::shared_ptr<FeedFormState> state) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(name);
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setExtent(600);
  // Building the fields also fills state->form and state->alert, which the click handler needs.
  dialog->setBody(scrollingFormBody(feedFormFields(state)));
  // The action gets no handler of its own; the click is connected below, and the save closes the
  // dialog itself when the call succeeds.
  state->submit = dialog->addAction(submitText, "primary", {});
  // With the dialog as context the connection ends when it does. The bare pointer becomes a
  // QPointer on entering the coroutine, and ignore() lets the task run with nobody waiting for it.
  QObject::connect(state->submit, &QPushButton::clicked, dialog,
                   [dialog, state] { saveFeedForm(dialog, state).ignore(); });
  return dialog->open().then([state](const QVariant& result) -> std::optional<Feed> {
    // Only finish(true) yields a feed; a dialog closed in another way gives none.
    if (!result.toBool()) return std::nullopt;
    return state->saved;
  });
}

// The counterpart of FeedFormState for sending a message. The feed is required here, and there is
// no saved result because the dialog answers only yes or no.
struct FeedMessageState {
  FeedMessageState(Tandrel client, std::string projectId, Feed feed)
      : client(std::move(client)), projectId(std::move(projectId)), feed(std::move(feed)) {}

  Tandrel client;
  std::string projectId;
  Feed feed;
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
};

// Follows the same order as saveFeedForm: leave if busy, validate, copy the values, lock, call,
// close. Here too the dialog stays open with the typed message when the call fails.
async::Task<void> publishFeedMessageForm(QPointer<Dialog> dialog, std::shared_ptr<FeedMessageState> state) {
  if (!state->form || SubmitLock::holds(state->submit)) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!fields.validate()) {
    revealFirstFieldError(fields);
    co_return;
  }
  const Json values = fields.value();
  SubmitLock lock(state->form, state->submit);
  try {
    // The same parser as the field's validator, run again because the validator keeps no result.
    const Json message = parseJsonMessage(formText(values, "message"));
    co_await state->client.publishFeedMessage(state->projectId, state->feed.id, message);
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    const auto failure = std::current_exception();
    if (dialog && state->alert) state->alert->showFailure("Unable to publish message: " + failureText(failure));
  }
}

}  // namespace

QString feedBatchingNote() {
  return QStringLiteral(
      "Feed subscriptions are batched for performance. Messages may take up to a minute to appear in room storage.");
}

async::Future<std::optional<Feed>> showNewFeedDialog(QWidget* context, Tandrel client, QString projectId) {
  // state->feed stays empty, which is what makes the shared form and save treat this as a new
  // feed.
  auto state = std::make_shared<FeedFormState>(std::move(client), projectId.toStdString());
  return openFeedDialog(context, QStringLiteral("NewFeedDialog"), QStringLiteral("New Feed"),
                        QStringLiteral("Feeds receive JSON messages and fan them out to room storage subscriptions."),
                        QStringLiteral("Create"), std::move(state));
}

async::Future<std::optional<Feed>> showEditFeedDialog(QWidget* context, Tandrel client, QString projectId, Feed feed) {
  // Built before `feed` is moved into the state, after which its name could no longer be relied
  // on.
  const QString description =
      "Update " + QString::fromStdString(feed.name) + ". Visibility cannot be changed after creation.";
  auto state = std::make_shared<FeedFormState>(std::move(client), projectId.toStdString());
  state->feed = std::move(feed);
  return openFeedDialog(context, QStringLiteral("EditFeedDialog"), QStringLiteral("Edit Feed"), description,
                        QStringLiteral("Save"), std::move(state));
}

async::Future<bool> confirmDeleteFeed(QWidget* context, Tandrel client, QString projectId, Feed feed) {
  // The delete call captures client, project and id by value, as it runs after this function has
  // returned.
  return confirmAndDeleteInPlace(
      context, {QStringLiteral("Delete Feed"), removalQuestion(QString::fromStdString(feed.name))},
      [client = std::move(client), project = projectId.toStdString(), id = feed.id] {
        return client.deleteFeed(project, id);
      },
      {QStringLiteral("Unable to delete feed: "), QStringLiteral("Delete feed error: ")});
}

async::Future<bool> showSendFeedMessageDialog(QWidget* context, Tandrel client, QString projectId, Feed feed) {
  // Reads the name before the next statement moves the feed away.
  const QString title = "Send Message to " + QString::fromStdString(feed.name);
  auto state = std::make_shared<FeedMessageState>(std::move(client), projectId.toStdString(), std::move(feed));
  // This builder needs no state: the form looks the same for each feed and starts with a sample
  // message that can be sent as it stands.
  auto* form = new ControlledForm([](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    fields->addWidget(feedMutedNote(feedBatchingNote()));
    auto* message = new TextFormField(QStringLiteral("message"), QStringLiteral("Message (JSON)"), {}, true);
    message->setValue(std::string("{\n  \"event\": \"hello\"\n}"));
    feedDialogsMinLines(message, 10);
    message->setValidator(parsingValidator([](const std::string& text) { (void)parseJsonMessage(text); }));
    fields->addWidget(message);
    return content;
  });
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("SendFeedMessageDialog"));
  dialog->setTitle(title);
  dialog->setDescription(QStringLiteral("Publish one JSON message to this feed."));
  dialog->setExtent(600);
  dialog->setBody(scrollingFormBody(body));
  state->submit = dialog->addAction(QStringLiteral("Publish"), "primary", {});
  QObject::connect(state->submit, &QPushButton::clicked, dialog,
                   [dialog, state] { publishFeedMessageForm(dialog, state).ignore(); });
  // The state is not read here, only held: the capture keeps it alive until the dialog has
  // answered.
  return dialog->open().then([state](const QVariant& result) { return result.toBool(); });
}

}  // namespace tandrel::studio
