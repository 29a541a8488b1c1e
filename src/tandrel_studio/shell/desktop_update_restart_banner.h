#pragma once

// The restart banner: while an update waits, a dark bar slides in at the top
// of the pages with the install or restart action, a link to the release
// notes and a close button. Closing it hides the bar for that update only
// (its key: status and version, or status and release name); another
// update brings it back. The bar's layout follows the width it has: 52 high
// and short labels below 720 (64 high with a subtitle from 720), no notes
// button below 420, "Notes" below 640 and "What's new" from 640.
//
// It takes the place above the pages: its own height is the space the bar
// needs, animated, so the pages move down to make room and back up when the
// bar goes.

#include "desktop_updater/desktop_update_controller.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVariantAnimation;

namespace tandrel::studio {

struct DesktopUpdateRestartBannerStyle {
  QColor background{0x18, 0x18, 0x1b};
  QColor bottomBorder{0x3f, 0x3f, 0x46};
  QColor title{0xfa, 0xfa, 0xfa};
  QColor subtitle{0xa1, 0xa1, 0xaa};
  QColor ghostHover{0x27, 0x27, 0x2a};
  QColor actionBackground{0xfa, 0xfa, 0xfa};
  QColor actionHover{0xe4, 0xe4, 0xe7};
  QColor actionText{0x18, 0x18, 0x1b};
  QColor shadow{0, 0, 0, 90};
};

// A text style: a font of the given size and weight, and its colour.
struct DesktopUpdateTextStyle {
  QFont font;
  QColor color;
};
using DesktopUpdateTextStyleBuilder = std::function<DesktopUpdateTextStyle(const QColor& color, int pixelSize, int weight)>;
[[nodiscard]] DesktopUpdateTextStyle defaultUpdateTextStyle(const QColor& color, int pixelSize, int weight);

// The bar's layout at a width.
struct DesktopUpdateBannerLayout {
  int height = 52;
  bool compact = true;  // below 640
  bool narrow = true;   // below 420
  bool wide = false;    // from 720
};
[[nodiscard]] DesktopUpdateBannerLayout desktopUpdateBannerLayout(int width);

// The key a dismissal remembers.
[[nodiscard]] QString desktopUpdateKey(const DesktopUpdateState& state);
// The bar's texts; `appName` none when the package information gave none.
[[nodiscard]] QString desktopUpdateBannerTitle(const DesktopUpdateState& state, const std::optional<QString>& appName);
[[nodiscard]] QString desktopUpdateBannerSubtitle(const DesktopUpdateState& state,
                                                  const std::optional<QString>& appName);
[[nodiscard]] QString desktopUpdateActionLabel(DesktopUpdateStatus status, bool compact);
// The release notes as an http or https address; none otherwise.
[[nodiscard]] std::optional<QUrl> desktopUpdateReleaseNotesUri(const DesktopUpdateState& state);

class DesktopUpdateRestartBar;

class DesktopUpdateRestartBanner final : public QWidget {
public:
  static constexpr int kInDuration = 420;
  static constexpr int kOutDuration = 180;

  DesktopUpdateRestartBanner(std::shared_ptr<DesktopUpdateController> controller,
                             DesktopUpdateRestartBannerStyle style = {},
                             DesktopUpdateTextStyleBuilder textStyle = defaultUpdateTextStyle,
                             QWidget* parent = nullptr);
  ~DesktopUpdateRestartBanner() override;

  // Whether the bar is (or is becoming) shown, and the height it takes then.
  [[nodiscard]] bool isBarVisible() const { return visible_; }
  [[nodiscard]] int targetHeight() const;
  // The bar shown now (null while hidden).
  [[nodiscard]] DesktopUpdateRestartBar* bar() const { return bar_; }
  [[nodiscard]] const std::optional<QString>& dismissedKey() const { return dismissedKey_; }
  [[nodiscard]] const std::optional<QString>& appName() const { return appName_; }
  // Records the current update's key as dismissed (the close button).
  void dismiss();
  // Ends every animation at its end state (the gallery's screenshots).
  void finishAnimations();

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void sync(bool relayout);
  void animateHeight();
  void placeBars();

  std::shared_ptr<DesktopUpdateController> controller_;
  DesktopUpdateRestartBannerStyle style_;
  DesktopUpdateTextStyleBuilder textStyle_;
  std::optional<QString> appName_;
  std::optional<QString> dismissedKey_;
  bool visible_ = false;
  QString shownKey_;
  DesktopUpdateBannerLayout layout_;
  QPointer<DesktopUpdateRestartBar> bar_;
  QVariantAnimation* height_;
  int spacer_ = 0;
  Subscription listening_;
};

// The bar itself: the texts, the notes button, the action and the close
// button, laid out for a width; it fades and slides in and out.
class DesktopUpdateRestartBar final : public QWidget {
public:
  DesktopUpdateRestartBar(const DesktopUpdateState& state, const std::optional<QString>& appName,
                          const DesktopUpdateBannerLayout& layout, const DesktopUpdateRestartBannerStyle& style,
                          const DesktopUpdateTextStyleBuilder& textStyle, std::function<void()> onAction,
                          std::function<void()> onClose, QWidget* parent);

  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const QString& subtitle() const { return subtitle_; }  // "" when not shown
  [[nodiscard]] QPushButton* notesButton() const { return notes_; }     // null when not shown
  [[nodiscard]] QPushButton* actionButton() const { return action_; }
  [[nodiscard]] QPushButton* closeButton() const { return close_; }
  [[nodiscard]] const DesktopUpdateBannerLayout& barLayout() const { return layout_; }
  // 0 (hidden, 18 % of its height above its place) to 1 (in place, opaque).
  void setProgress(double progress);
  [[nodiscard]] double progress() const { return progress_; }
  // Animates to 1 (in) or to 0 (out, then deletes itself).
  void animateIn();
  void animateOut();
  [[nodiscard]] bool isLeaving() const { return leaving_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void animateTo(double target, int duration, QEasingCurve::Type curve, std::function<void()> then);

  DesktopUpdateBannerLayout layout_;
  DesktopUpdateRestartBannerStyle style_;
  QString title_;
  QString subtitle_;
  DesktopUpdateTextStyle titleStyle_;
  DesktopUpdateTextStyle subtitleStyle_;
  QPushButton* notes_ = nullptr;
  QPushButton* action_ = nullptr;
  QPushButton* close_ = nullptr;
  QWidget* copy_ = nullptr;
  double progress_ = 1;
  bool leaving_ = false;
  QPointer<QVariantAnimation> animation_;
};

}  // namespace tandrel::studio
