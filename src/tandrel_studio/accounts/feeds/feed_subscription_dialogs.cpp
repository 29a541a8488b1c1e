/*
 * Creates, edits and deletes the subscriptions that deliver a feed into room storage. Creating and
 * editing share one form, one save coroutine and one dialog builder; whether SubscriptionFormState
 * holds a subscription decides between the two at each step. The form writes its widgets into that
 * state, a click on the submit button runs saveSubscriptionForm, and the result travels back
 * through the state's saved field once the dialog finishes with true. Deleting uses none of this
 * and goes through the shared confirmation helper.
 */
#include "tandrel_studio/accounts/feeds/feed_subscription_dialogs.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/shell/room_selector.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Shared by the form builder, the click handler, the save coroutine and the result callback. The
// widgets are held through QPointer because they belong to the dialog and can be gone when a
// request returns.
struct SubscriptionFormState {
  SubscriptionFormState(Tandrel client, std::string projectId, Feed feed)
      : client(std::move(client)), projectId(std::move(projectId)), feed(std::move(feed)) {}

  Tandrel client;
  std::string projectId;
  Feed feed;
  // Must be set before the form is built, since it selects both the fields shown and the request
  // sent.
  std::optional<FeedSubscription> subscription;  // none: a new one
  std::optional<QString> roomName;                // the room-scoped page's room
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
  // Filled just before the dialog finishes with true, and read only after that.
  std::optional<FeedSubscription> saved;
};

// Shows the path as plain labels instead of a form field, so it never appears in the form's
// values; the save takes it from the subscription. The text can still be selected for copying.
QWidget* subscriptionFixedPath(const std::string& path) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new QLabel(QStringLiteral("Path"));
  caption->setProperty("role", "muted");
  column->addWidget(caption);
  auto* shown = new QLabel(QString::fromStdString(path));
  shown->setObjectName(QStringLiteral("SubscriptionPath"));
  shown->setProperty("role", "title");
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(shown);
  auto* note = new QLabel(QStringLiteral("Room and path are immutable. Recreate the subscription to change the destination."));
  note->setProperty("role", "muted");
  note->setWordWrap(true);
  column->addWidget(note);
  return box;
}

// Builds the form and also stores it and its alert in the state, where the save looks for them.
// The field names given here are the keys that saveSubscriptionForm reads back, so the two must
// change together.
QWidget* subscriptionFormFields(const std::shared_ptr<SubscriptionFormState>& state) {
  auto* form = new ControlledForm([state](QWidget*, FormController&, Form&) {
    const std::optional<FeedSubscription>& subscription = state->subscription;
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    if (subscription) {
      fields->addWidget(new RoomNameDisplay(QString::fromStdString(subscription->room)));
      fields->addWidget(subscriptionFixedPath(subscription->path));
    } else {
      ResourceRoomFieldParams room{state->client, state->projectId};
      // When the page already belongs to a room, the field is given that room's name, and the save
      // uses the same name without reading the field.
      room.fixedRoomName = state->roomName;
      room.noRoomsText = QStringLiteral("Create or join a room before adding a feed subscription.");
      fields->addWidget(resourceRoomField(std::move(room)));
      auto* path = new TextFormField(QStringLiteral("path"), QStringLiteral("Path"));
      path->setValue(std::string("/"));
      // Anything that is not a string is treated as blank, and so is text made of spaces only. The
      // initial "/" passes.
      path->setValidator([](const Json& value) -> std::optional<QString> {
        const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
        if (text.trimmed().isEmpty()) return QStringLiteral("required");
        return std::nullopt;
      });
      fields->addWidget(path);
    }
    auto* format = new TextFormField(QStringLiteral("filenameDatetimeFormat"), QStringLiteral("Filename datetime format"),
                                     QStringLiteral("Optional. Use slashes to bucket by date, for example YYYY/MM/DD/hh_mm_ssZ."));
    format->setPlaceholder(QStringLiteral("YYYY-MM-DDThh_mm_ssZ"));
    // A subscription without a format shows an empty field, the same state a user reaches by
    // clearing it.
    format->setValue(subscription ? subscription->filenameDatetimeFormat.value_or(std::string()) : std::string());
    fields->addWidget(format);
    auto* annotations = annotationsFormField(subscription ? subscription->annotations : TextMap{},
                                            QStringLiteral("annotations"), QStringLiteral("Annotations (JSON object)"), false);
    fields->addWidget(annotations);
    return content;
  });
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  return body;
}

// Saves the fields, validates them and sends one create or update request. The parameters are
// taken by value because the coroutine goes on after the click handler has returned. On failure
// the dialog stays open with the input intact, so the user can try again.
async::Task<void> saveSubscriptionForm(QPointer<Dialog> dialog, std::shared_ptr<SubscriptionFormState> state) {
  // A second click while a request is under way ends here, which keeps one form from creating two
  // subscriptions.
  if (!state->form || SubmitLock::holds(state->submit)) co_return;
  Form& fields = state->form->form();
  // The fields are saved first because validation and value() below work on the form's values.
  fields.save();
  if (!fields.validate()) {
    revealFirstFieldError(fields);
    co_return;
  }
  const Json values = fields.value();
  const bool creating = !state->subscription;
  // A local of the coroutine, so it lasts across the awaited request and is released on success
  // and on failure alike. It is taken only after validation, so a rejected form never holds it.
  SubmitLock lock(state->form, state->submit);
  try {
    // Branches, not conditional expressions: temporaries of those inside a coroutine are not safe here.
    std::string room;
    std::string path;
    if (!creating) {
      // Room and path cannot change after creation. They are copied from the subscription, and the
      // update request below does not carry them.
      room = state->subscription->room;
      path = state->subscription->path;
    } else {
      if (state->roomName) {
        room = state->roomName->toStdString();
      } else {
        room = RoomFieldValue::requiredName(valueAtPath(values, "room", "."));
      }
      path = formText(values, "path");
    }
    const std::optional<std::string> format =
        subscriptionFormatToSend(formText(values, "filenameDatetimeFormat"), creating);
    // Read inside the try, so an exception from the annotations text is shown in the alert like a
    // refused request.
    const TextMap annotations = annotationsFromForm(values);
    if (creating) {
      state->saved = co_await state->client.createFeedSubscription(state->projectId, state->feed.id, room, path,
                                                                   annotations, format);
    } else {
      // The updated subscription is not taken from the answer; it is put together below from the
      // old one and the values just sent.
      co_await state->client.updateFeedSubscription(state->projectId, state->feed.id, state->subscription->id,
                                                    annotations, format);
      // Starting from a copy keeps the id, room, path and everything else the form does not edit.
      FeedSubscription updated = *state->subscription;
      // An empty format is what the update sends to clear the setting, but the subscription
      // records that as none. Clearing "YYYY/MM" sends "" and stores no value.
      updated.filenameDatetimeFormat = format && !format->empty() ? format : std::nullopt;
      updated.annotations = annotations;
      state->saved = std::move(updated);
    }
    // The pointer is null if the dialog was destroyed during the request; there is nothing to
    // finish then.
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    const auto failure = std::current_exception();
    if (dialog && state->alert) state->alert->showFailure("Unable to save subscription: " + failureText(failure));
  }
}

// Opens the dialog for both modes. The name, texts and state come from the caller, and the mode
// itself is never passed separately.
async::Future<std::optional<FeedSubscription>> openSubscriptionDialog(QWidget* context, const QString& name,
                                                                      const QString& title, const QString& description,
                                                                      const QString& submitText,
                                                                      std::shared_ptr<SubscriptionFormState> state) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(name);
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setExtent(560);
  // Building the body fills in the state's form and alert, and the next line adds the button. All
  // three are in place before a click can start a save.
  dialog->setBody(scrollingFormBody(subscriptionFormFields(state)));
  state->submit = dialog->addAction(submitText, "primary", {});
  QObject::connect(state->submit, &QPushButton::clicked, dialog,
                   [dialog, state] { saveSubscriptionForm(dialog, state).ignore(); });
  // A dialog closed in any other way gives a result that converts to false, so the caller gets
  // none. The callback holds the state, which keeps saved alive until it is read.
  return dialog->open().then([state](const QVariant& result) -> std::optional<FeedSubscription> {
    if (!result.toBool()) return std::nullopt;
    return state->saved;
  });
}

}  // namespace

// Blank input means different things in the two modes: a new subscription leaves the format out,
// while an edit sends an empty string so that an existing format is removed. Otherwise the trimmed
// text is sent, for example " YYYY/MM " as "YYYY/MM".
std::optional<std::string> subscriptionFormatToSend(const std::string& typed, bool creating) {
  const std::string format = QString::fromStdString(typed).trimmed().toStdString();
  if (format.empty() && creating) return std::nullopt;
  return format;
}

async::Future<std::optional<FeedSubscription>> showNewFeedSubscriptionDialog(QWidget* context, Tandrel client,
                                                                             QString projectId, Feed feed,
                                                                             std::optional<QString> roomName) {
  // Reads the feed's name before the feed is moved into the state on the next line.
  const QString description = "Deliver " + QString::fromStdString(feed.name) + " into room storage.";
  auto state = std::make_shared<SubscriptionFormState>(std::move(client), projectId.toStdString(), std::move(feed));
  // With no subscription set, the form offers room and path and the save creates. A given room
  // name fixes the destination room.
  state->roomName = std::move(roomName);
  return openSubscriptionDialog(context, QStringLiteral("NewFeedSubscriptionDialog"), QStringLiteral("New Subscription"),
                                description, QStringLiteral("Create"), std::move(state));
}

async::Future<std::optional<FeedSubscription>> showEditFeedSubscriptionDialog(QWidget* context, Tandrel client,
                                                                              QString projectId, Feed feed,
                                                                              FeedSubscription subscription,
                                                                              std::optional<QString> roomName) {
  const QString description = "Update storage delivery for " + QString::fromStdString(feed.name) + ".";
  auto state = std::make_shared<SubscriptionFormState>(std::move(client), projectId.toStdString(), std::move(feed));
  // This assignment turns the shared form into an edit: room and path become read-only and the
  // save sends an update.
  state->subscription = std::move(subscription);
  state->roomName = std::move(roomName);
  return openSubscriptionDialog(context, QStringLiteral("EditFeedSubscriptionDialog"),
                                QStringLiteral("Edit Subscription"), description, QStringLiteral("Save"),
                                std::move(state));
}

async::Future<bool> confirmDeleteFeedSubscription(QWidget* context, Tandrel client, QString projectId, Feed feed,
                                                  FeedSubscription subscription) {
  return confirmAndDeleteInPlace(
      context,
      {QStringLiteral("Delete Subscription"),
       "Remove storage delivery for " + QString::fromStdString(subscription.path) + "."},
      [client = std::move(client), project = projectId.toStdString(), feedId = feed.id, id = subscription.id] {
        return client.deleteFeedSubscription(project, feedId, id);
      },
      {QStringLiteral("Unable to delete subscription: "), QStringLiteral("Delete subscription error: ")});
}

}  // namespace tandrel::studio
