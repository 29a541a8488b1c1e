/*
 * Shows an update check in a dialog and offers to install what it finds. One function without side
 * effects turns the controller's state into title, description and buttons; the widget applies
 * that copy to the dialog around it and to its own button row. It does so again on each controller
 * notification, when the package information arrives and when the check ends. The check starts
 * with the first show, not with construction, and a press on a button closes the dialog before
 * anything else happens.
 */
#include "tandrel_studio/shell/desktop_update_check_dialog.h"

#include "async/uncaught.h"
#include "components/ui/dialog.h"
#include "components/ui/studio_theme.h"
#include "session/package_info.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QPushButton>

namespace tandrel::studio {

namespace {

using Status = DesktopUpdateStatus;
using Action = DesktopUpdateDialogCopy::Action;

constexpr int kUpdateDialogWidth = 420;

// Blank text counts as absent, so that callers fall back instead of showing an empty name or
// version.
std::optional<QString> nonBlank(const std::string& text) {
  auto trimmed = QString::fromStdString(text).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

DesktopUpdateDialogCopy desktopUpdateDialogCopy(const DesktopUpdateState& state, bool checkFinished,
                                                const QString& app, const std::optional<QString>& currentVersion) {
  DesktopUpdateDialogCopy copy;
  // Until the caller reports the check as finished, the copy says "Checking" whatever the status
  // is, so a result from before this check isn't presented as its outcome. A busy status keeps
  // that wording even after checkFinished.
  const bool checking = !checkFinished || isBusy(state.status);
  const bool pending = isPendingUpdate(state.status);
  const auto version = state.newVersion();
  copy.alert = state.status == Status::failed;

  if (checking) {
    copy.title = QStringLiteral("Checking for updates...");
  } else if (state.status == Status::readyToRestart) {
    copy.title = QStringLiteral("Update ready");
  } else if (state.status == Status::updateRequired) {
    copy.title = QStringLiteral("Update required");
  } else if (state.status == Status::updateAvailable) {
    copy.title = QStringLiteral("Update available");
  } else if (state.status == Status::failed) {
    copy.title = QStringLiteral("Unable to check for updates");
  } else if (state.status == Status::unsupported) {
    copy.title = QStringLiteral("Updates are unavailable");
  } else if (state.status == Status::disabled) {
    copy.title = QStringLiteral("Update checks are off");
  } else {
    copy.title = QStringLiteral("You're up to date!");
  }

  // The order of the cases matters: checking wins over a pending update, and a pending update
  // without a known version gets a sentence without one. With status failed and no error, the text
  // is "Try again later.".
  if (checking) {
    copy.description = "Looking for a newer version of " + app + ".";
  } else if (pending && version) {
    copy.description = app + " " + QString::fromStdString(*version) + " is ready to install.";
  } else if (pending) {
    copy.description = "A newer version of " + app + " is ready to install.";
  } else if (state.status == Status::failed) {
    copy.description = state.error ? QString::fromStdString(*state.errorText()) : QStringLiteral("Try again later.");
  } else if (state.status == Status::unsupported) {
    copy.description = app + " updates are only available in the macOS and Windows desktop apps.";
  } else if (state.status == Status::disabled) {
    copy.description = app + " was not built with an update feed for this platform.";
  } else if (currentVersion) {
    copy.description = app + " " + *currentVersion + " is currently the newest version available.";
  } else {
    copy.description = app + " is currently the newest version available.";
  }

  if (checking) {
    // Action::none makes the widget disable this button, so it only shows progress.
    copy.buttons = {{QStringLiteral("Checking..."), "primary", Action::none}};
  } else if (!pending) {
    copy.buttons = {{QStringLiteral("OK"), "primary", Action::close}};
  } else {
    const QString install =
        state.status == Status::readyToRestart ? QStringLiteral("Restart now") : QStringLiteral("Install update");
    copy.buttons = {{QStringLiteral("Later"), "outline", Action::close}, {install, "primary", Action::restart}};
  }
  return copy;
}

DesktopUpdateCheckDialog::DesktopUpdateCheckDialog(std::shared_ptr<DesktopUpdateController> controller,
                                                   QString fallbackAppName, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      fallbackAppName_(std::move(fallbackAppName)),
      buttons_(new QHBoxLayout(this)) {
  buttons_->setContentsMargins(0, 8, 0, 0);
  buttons_->setSpacing(8);
  // Progress of the check reaches the dialog through this listener; the futures in showEvent only
  // add the moment of completion.
  listening_ = controller_->addListener([this] { rebuild(); });
  rebuild();
}

void DesktopUpdateCheckDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown more than once, for example when its window is hidden and shown again;
  // the check must start only once.
  if (started_) return;
  started_ = true;
  rebuild();  // inside its dialog now: the title follows the state from the first frame on
  readPackageInfo().then(
      this,
      [this](const PackageInfo& info) {
        appName_ = nonBlank(info.appName);
        appVersion_ = nonBlank(info.version);
        rebuild();
      },
      [](std::exception_ptr) {});  // without package information the fallback name is used
  // An update already under way or waiting needs no second check. Setting checkFinished_ here
  // leaves the wording to the state alone: a busy status still reads "Checking for updates...", a
  // pending one offers its install button at once.
  const auto status = controller_->state().status;
  if (isBusy(status) || isPendingUpdate(status)) {
    checkFinished_ = true;
    rebuild();
    return;
  }
  controller_->checkAndDownloadInBackground().then(
      this,
      [this] {
        checkFinished_ = true;
        rebuild();
      },
      [this](std::exception_ptr) {
        // Failure ends the check too; without this the dialog would stay at "Checking..." with its
        // only button disabled. What the user reads comes from the controller's state, not from
        // this exception.
        checkFinished_ = true;
        rebuild();
      });
}

void DesktopUpdateCheckDialog::rebuild() {
  copy_ = desktopUpdateDialogCopy(controller_->state(), checkFinished_, appName_.value_or(fallbackAppName_),
                                  appVersion_);
  // The constructor calls this before the widget is placed in a dialog; then only the button row
  // is built.
  if (auto* dialog = Dialog::of(this)) {
    dialog->setTitle(copy_.title);
    dialog->setDescription(copy_.description);
    const char* variant = copy_.alert ? "alert" : "primary";
    // Rebuilds are frequent, so styles are recomputed only when the variant really changes.
    if (dialog->property("variant").toString() != variant) {
      setStyleProperty(dialog, "variant", variant);
      // The title's colour follows the dialog's variant.
      for (auto* label : dialog->findChildren<QLabel*>()) {
        label->style()->unpolish(label);
        label->style()->polish(label);
      }
    }
  }
  // takeAt hands over the layout item but not its widget, so both are disposed of here. The
  // buttons go by deleteLater because a rebuild may run while one of them is still handling its
  // click; hiding them first keeps old and new from showing together. The stretch has no widget.
  while (auto* item = buttons_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The leading stretch pushes the buttons to the right edge.
  buttons_->addStretch(1);
  for (const auto& spec : copy_.buttons) {
    auto* button = new QPushButton(spec.label);
    setButtonVariant(button, spec.variant);
    button->setEnabled(spec.action != Action::none);
    button->setCursor(Qt::PointingHandCursor);
    const auto action = spec.action;
    QObject::connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
    buttons_->addWidget(button);
    button->show();
  }
}

void DesktopUpdateCheckDialog::run(Action action) {
  // Finishing the dialog may destroy this widget, so the controller is held by a local copy and no
  // member is touched afterwards.
  auto controller = controller_;
  if (auto* dialog = Dialog::of(this)) dialog->finish(QVariant());
  // The dialog closes before the restart starts.
  if (action == Action::restart) controller->restartToUpdate().ignore();
}

// The returned future completes when the dialog's own does, with its value dropped: callers learn
// that it closed, not which button was pressed.
async::Future<void> showDesktopUpdateCheckDialog(QWidget* context, std::shared_ptr<DesktopUpdateController> controller) {
  auto* dialog = new Dialog(context);
  dialog->setExtent(kUpdateDialogWidth);
  auto* body = new DesktopUpdateCheckDialog(std::move(controller), QStringLiteral("Tandrel Studio"));
  dialog->setBody(body);
  return dialog->open().then([](const QVariant&) {});
}

}  // namespace tandrel::studio
