#pragma once

// The outcome of the desktop update checks as one immutable value: a status
// of eleven, the configuration, the update found and the last error. The
// controller replaces it whole on every change.

#include "desktop_updater/desktop_update_config.h"
#include "desktop_updater/desktop_update_info.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::studio {

enum class DesktopUpdateStatus {
  idle,             // no check has finished
  disabled,         // no feed and no debug version configured
  unsupported,      // this platform has no desktop updater
  checking,
  upToDate,
  updateAvailable,  // an update the user may install now
  updateRequired,   // an update the user is asked to install
  downloading,      // only in the simulated check
  readyToRestart,   // downloaded; installs on relaunch
  restarting,
  failed,
};

// The value's name ("upToDate"), as update keys use it.
[[nodiscard]] std::string_view desktopUpdateStatusName(DesktopUpdateStatus status);
// "DesktopUpdateStatus." followed by the name.
[[nodiscard]] std::string toString(DesktopUpdateStatus status);

// checking, downloading, restarting.
[[nodiscard]] bool isBusy(DesktopUpdateStatus status);
// updateAvailable, updateRequired, readyToRestart.
[[nodiscard]] bool isPendingUpdate(DesktopUpdateStatus status);

// Passed for `update` or `error` of copyWith: the field becomes none.
struct ClearField {};
inline constexpr ClearField kClearField{};

// One argument of copyWith: left out (the field stays), a value, or
// kClearField.
template <class T>
class FieldChange final {
public:
  FieldChange() = default;
  FieldChange(T value) : passed_(true), value_(std::move(value)) {}  // NOLINT: implicit on purpose
  FieldChange(ClearField) : passed_(true) {}                         // NOLINT
  [[nodiscard]] bool passed() const { return passed_; }
  [[nodiscard]] const std::optional<T>& value() const { return value_; }

private:
  bool passed_ = false;
  std::optional<T> value_;
};

struct DesktopUpdateState {
  DesktopUpdateStatus status = DesktopUpdateStatus::idle;
  DesktopUpdateConfig config;
  std::optional<DesktopUpdateInfo> update;
  std::exception_ptr error;  // null: none

  struct Changes {
    std::optional<DesktopUpdateStatus> status;  // none keeps the status
    FieldChange<DesktopUpdateInfo> update;
    FieldChange<std::exception_ptr> error;
  };
  // The same state with `changes` applied; the configuration always carries over.
  [[nodiscard]] DesktopUpdateState copyWith(const Changes& changes) const;

  // The update's version without surrounding blanks; none when there is no
  // update or its version is blank.
  [[nodiscard]] std::optional<std::string> newVersion() const;
  // The error's text form; none without an error.
  [[nodiscard]] std::optional<std::string> errorText() const;
};

}  // namespace tandrel::studio
