#pragma once

// SharedProfileSwitcherDialog: lists the sign-ins saved in the shared
// profiles file and makes one of them active. It reads the profiles once,
// when it is made; while one switch runs, no other can start. A failed
// switch keeps the dialog open with the failure above the list; a
// successful one tells `onProfileActivated` and closes the dialog.

#include "async/future.h"
#include "auth/shared_profile.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class Dialog;

class SharedProfileSwitcherDialog final : public QWidget {
public:
  struct Params {
    std::function<async::Future<auth::SharedProfileSettingsSnapshot>()> loadProfiles;
    std::function<async::Future<void>(const auth::SharedProfile& profile)> activateProfile;
    // Told after a successful activation, with the dialog's view.
    std::function<void(QWidget* context, const auth::SharedProfile& profile)> onProfileActivated;
  };

  explicit SharedProfileSwitcherDialog(Params params, QWidget* parent = nullptr);

  // Shows the switcher in a modal dialog over `context`'s window ("Switch
  // Profile", a "Close" button); completes when the dialog closes.
  static async::Future<void> open(QWidget* context, Params params);

  enum class Phase { loading, failed, ready };
  [[nodiscard]] Phase phase() const { return phase_; }
  [[nodiscard]] const auth::SharedProfileSettingsSnapshot& snapshot() const { return snapshot_; }
  [[nodiscard]] const std::optional<std::string>& switchingKey() const { return switchingKey_; }
  // The text of the alert shown now ("Unable to read profiles" or
  // "Unable to switch profile" with the failure), or "".
  [[nodiscard]] QString alertText() const;
  // The "Switch" button of a listed profile; null for the active one.
  [[nodiscard]] QPushButton* switchButton(const std::string& key) const;

private:
  void rebuild();
  void switchProfile(const auth::SharedProfile& profile);

  Params params_;
  Phase phase_ = Phase::loading;
  auth::SharedProfileSettingsSnapshot snapshot_;
  std::exception_ptr loadError_;
  std::optional<std::string> switchingKey_;
  std::exception_ptr switchError_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  std::map<std::string, QPushButton*> switchButtons_;
  QString alert_;
};

}  // namespace tandrel::studio
