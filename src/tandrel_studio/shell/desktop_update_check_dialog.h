#pragma once

// The update dialog, opened from the main menu: it runs a check unless one
// is running or an update already waits, and then offers to install the
// pending update. Its texts follow the controller's state.

#include "async/future.h"
#include "desktop_updater/desktop_update_controller.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace tandrel::studio {

class Dialog;

// What the dialog shows for a state. APP is `appName`; "checking" holds
// while the dialog's own check has not finished or the status is busy.
struct DesktopUpdateDialogCopy {
  enum class Action { none, close, restart };
  struct Button {
    QString label;
    const char* variant;
    Action action;
  };
  QString title;
  QString description;
  bool alert = false;  // the failed status
  std::vector<Button> buttons;
};

[[nodiscard]] DesktopUpdateDialogCopy desktopUpdateDialogCopy(const DesktopUpdateState& state, bool checkFinished,
                                                              const QString& appName,
                                                              const std::optional<QString>& currentVersion);

// The dialog's content (the dialog's title and description follow it).
class DesktopUpdateCheckDialog final : public QWidget {
public:
  DesktopUpdateCheckDialog(std::shared_ptr<DesktopUpdateController> controller, QString fallbackAppName,
                           QWidget* parent = nullptr);

  [[nodiscard]] bool checkFinished() const { return checkFinished_; }
  [[nodiscard]] const DesktopUpdateDialogCopy& copy() const { return copy_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void rebuild();
  void run(DesktopUpdateDialogCopy::Action action);

  std::shared_ptr<DesktopUpdateController> controller_;
  QString fallbackAppName_;
  std::optional<QString> appName_;
  std::optional<QString> appVersion_;
  bool checkFinished_ = false;
  bool started_ = false;
  DesktopUpdateDialogCopy copy_;
  QHBoxLayout* buttons_;
  Subscription listening_;
};

// Opens the dialog over `context`'s window; completes when it closes.
async::Future<void> showDesktopUpdateCheckDialog(QWidget* context, std::shared_ptr<DesktopUpdateController> controller);

}  // namespace tandrel::studio
