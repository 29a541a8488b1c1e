#pragma once

// MainMenu: the account menu in the top right corner of the project pages.
// A round avatar with the signed-in user's initials opens a drop-down: the
// account row, "Change project" (when the page gives a callback), "Account
// management" (when it gives an address), "Switch profile", the desktop
// update row (when an update controller is in scope and this platform can
// check) and "Sign out".

#include "async/future.h"
#include "core/json.h"
#include "core/subscription.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

class DesktopUpdateController;
class Popover;
class PopoverController;

// The user profile's entry `key` trimmed when it is a text, else "".
[[nodiscard]] QString stringValue(const std::optional<Json>& profile, const char* key);
// "first_name last_name", else "name", else "full_name", else "email", else "Account".
[[nodiscard]] QString displayLabel(const std::optional<Json>& profile);
// One or two upper-case initials: of the first and last names, else of the
// e-mail's local part or the display label's first two words; "A" for none.
// An initial is a whole user-perceived character (a letter with its accents).
[[nodiscard]] QString initials(const std::optional<Json>& profile);

// A circle with initials.
class MainMenuAvatar final : public QWidget {
public:
  MainMenuAvatar(QString initials, QColor textColor, QColor fillColor, int diameter, QWidget* parent = nullptr);
  [[nodiscard]] const QString& initials() const { return initials_; }
  [[nodiscard]] int diameter() const { return diameter_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString initials_;
  QColor text_;
  QColor fill_;
  int diameter_;
};

// One row of the drop-down, 80 high, taking the focus when it has an
// action; without one it is inert.
class MainMenuItem final : public QWidget {
public:
  enum Corner { none = 0, top = 1, bottom = 2 };
  MainMenuItem(QString title, QString subtitle, char32_t icon, MainMenuAvatar* avatar, std::function<void()> action,
               int corners, QWidget* parent = nullptr);
  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const QString& subtitle() const { return subtitle_; }
  [[nodiscard]] char32_t icon() const { return icon_; }
  [[nodiscard]] bool hasAction() const { return bool(action_); }
  // Runs the action (as a click does).
  void activate();

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Enter and Space run the action of the row that has the focus.
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  QString title_;
  QString subtitle_;
  char32_t icon_;
  std::function<void()> action_;
  int corners_;
  bool hovered_ = false;
};

class MainMenu final : public QWidget {
public:
  struct Params {
    std::optional<QString> projectName;
    std::function<void()> onChangeProject;
    std::optional<QUrl> accountManagementUrl;
  };

  explicit MainMenu(Params params = {}, QWidget* parent = nullptr);
  ~MainMenu() override;

  [[nodiscard]] PopoverController& menuController() const { return *controller_; }
  [[nodiscard]] MainMenuAvatar* trigger() const { return trigger_; }
  // The rows of the open drop-down, top to bottom (empty while closed).
  [[nodiscard]] std::vector<MainMenuItem*> items() const;
  [[nodiscard]] MainMenuItem* item(const QString& title) const;
  [[nodiscard]] Popover* popover() const;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Enter, Space and Down open the drop-down from the focused avatar.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void buildRows();
  void choose(const std::function<void()>& action);

  Params params_;
  std::unique_ptr<PopoverController> controller_;
  MainMenuAvatar* trigger_;
  QPointer<Popover> popover_;
  QPointer<QWidget> rows_;
  std::shared_ptr<DesktopUpdateController> updates_;
  Subscription listening_;
  Subscription updateListening_;
};

// Signs out: the token store forgets the sign-in (and the shared profiles
// file's active entry its tokens), the whole local store is cleared, and the
// router above `context` goes to "/", where the sign-in starts again.
void signOut(QWidget* context);

// The profile switcher over the shared profiles file; a successful switch
// shows "Active profile: <name>", forgets the last project and goes to "/".
async::Future<void> showSharedProfilesDialog(QWidget* context);

}  // namespace tandrel::studio
