/*
 * Keeps one bar in step with the update controller's state. Controller changes, the arrival of the
 * application name, a new width class and a dismissal all end in sync(), which compares a key made
 * from the state with the dismissed key and the shown key, and then keeps, replaces or removes the
 * bar. The free functions turn the state into texts, a key and a link; a bar takes its texts once,
 * in its constructor, so a changed text needs a new bar. A leaving bar stays a child until its
 * animation ends, so old and new can overlap.
 */
#include "tandrel_studio/shell/desktop_update_restart_banner.h"

#include "async/uncaught.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/logging.h"
#include "session/package_info.h"
#include "session/url_launcher.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

namespace tandrel::studio {

namespace {

using Status = DesktopUpdateStatus;

std::optional<QString> trimmedText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = QString::fromStdString(*text).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The bar's title and subtitle, cut with an ellipsis, centred vertically.
class BarCopy final : public QWidget {
public:
  BarCopy(QString title, DesktopUpdateTextStyle titleStyle, QString subtitle, DesktopUpdateTextStyle subtitleStyle)
      : title_(std::move(title)),
        subtitle_(std::move(subtitle)),
        titleStyle_(std::move(titleStyle)),
        subtitleStyle_(std::move(subtitleStyle)) {
    // The Ignored policy and the zero minimum let the row squeeze this widget to whatever the
    // buttons leave. A long title is then cut in paintEvent instead of widening the bar.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics titleMetrics(titleStyle_.font);
    const QFontMetrics subtitleMetrics(subtitleStyle_.font);
    // The 2 pixel gap counts only with a subtitle. With text heights of 17 and 15 the block is 34
    // high, so in 63 pixels the title starts at 14; without a subtitle it starts at 23.
    const int total = titleMetrics.height() + (subtitle_.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    int y = (height() - total) / 2;
    painter.setFont(titleStyle_.font);
    painter.setPen(titleStyle_.color);
    painter.drawText(QRect(0, y, width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, width()));
    if (subtitle_.isEmpty()) return;
    y += titleMetrics.height() + 2;
    painter.setFont(subtitleStyle_.font);
    painter.setPen(subtitleStyle_.color);
    painter.drawText(QRect(0, y, width(), subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(subtitle_, Qt::ElideRight, width()));
  }

private:
  QString title_;
  QString subtitle_;
  DesktopUpdateTextStyle titleStyle_;
  DesktopUpdateTextStyle subtitleStyle_;
};

}  // namespace

DesktopUpdateTextStyle defaultUpdateTextStyle(const QColor& color, int pixelSize, int weight) {
  QFont font;
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Weight(weight));
  return {font, color};
}

DesktopUpdateBannerLayout desktopUpdateBannerLayout(int width) {
  DesktopUpdateBannerLayout layout;
  layout.wide = width >= 720;
  layout.height = layout.wide ? 64 : 52;
  layout.compact = width < 640;
  layout.narrow = width < 420;
  return layout;
}

// The status is part of the key, so dismissing an available update does not hide the same version
// once it is ready to restart. A version wins over a release name; with neither, the status alone
// is the key, and updates in the same status then share it.
QString desktopUpdateKey(const DesktopUpdateState& state) {
  const QString status = QString::fromUtf8(desktopUpdateStatusName(state.status).data(),
                                           qsizetype(desktopUpdateStatusName(state.status).size()));
  if (auto version = state.newVersion()) return status + "-" + QString::fromStdString(*version);
  if (state.update) {
    if (auto name = trimmedText(state.update->releaseName)) return status + "-" + *name;
  }
  return status;
}

QString desktopUpdateBannerTitle(const DesktopUpdateState& state, const std::optional<QString>& app) {
  switch (state.status) {
    case Status::updateRequired:
      return app ? *app + " update is required" : QStringLiteral("Update is required");
    case Status::updateAvailable:
      return app ? *app + " update is available" : QStringLiteral("Update is available");
    case Status::readyToRestart: {
      // Falls back step by step: with app "Studio" and version 2.1.0 the title is "Studio 2.1.0 is
      // ready"; without a version a release name stands alone as the whole title, and without
      // either the general wording is used.
      if (auto version = state.newVersion()) {
        const auto v = QString::fromStdString(*version);
        return app ? *app + " " + v + " is ready" : "Update " + v + " is ready";
      }
      if (state.update) {
        if (auto name = trimmedText(state.update->releaseName)) return *name;
      }
      return app ? *app + " update is ready" : QStringLiteral("Update is ready");
    }
    default: return {};
  }
}

QString desktopUpdateBannerSubtitle(const DesktopUpdateState& state, const std::optional<QString>& app) {
  switch (state.status) {
    case Status::updateAvailable: return QStringLiteral("Install the update when you are ready.");
    case Status::updateRequired: return QStringLiteral("Install the required update to continue on the latest version.");
    case Status::readyToRestart:
      return app ? "The update will finish installing when " + *app + " restarts."
                 : QStringLiteral("The update will finish installing when the app restarts.");
    default: return {};
  }
}

QString desktopUpdateActionLabel(DesktopUpdateStatus status, bool compact) {
  switch (status) {
    case Status::readyToRestart: return compact ? QStringLiteral("Restart") : QStringLiteral("Restart now");
    case Status::updateRequired: return compact ? QStringLiteral("Update") : QStringLiteral("Update now");
    default: return compact ? QStringLiteral("Install") : QStringLiteral("Install update");
  }
}

std::optional<QUrl> desktopUpdateReleaseNotesUri(const DesktopUpdateState& state) {
  if (!state.update) return std::nullopt;
  auto notes = trimmedText(state.update->releaseNotes);
  if (!notes) return std::nullopt;
  const QUrl url(*notes, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return std::nullopt;
  return url;
}

// ---- The bar.

DesktopUpdateRestartBar::DesktopUpdateRestartBar(const DesktopUpdateState& state,
                                                 const std::optional<QString>& appName,
                                                 const DesktopUpdateBannerLayout& layout,
                                                 const DesktopUpdateRestartBannerStyle& style,
                                                 const DesktopUpdateTextStyleBuilder& textStyle,
                                                 std::function<void()> onAction, std::function<void()> onClose,
                                                 QWidget* parent)
    : QWidget(parent), layout_(layout), style_(style) {
  const auto build = textStyle ? textStyle : DesktopUpdateTextStyleBuilder(defaultUpdateTextStyle);
  title_ = desktopUpdateBannerTitle(state, appName);
  subtitle_ = layout.wide ? desktopUpdateBannerSubtitle(state, appName) : QString();
  titleStyle_ = build(style.title, 14, QFont::DemiBold);
  subtitleStyle_ = build(style.subtitle, 12, QFont::Medium);
  setFixedHeight(layout.height);

  auto* row = new QHBoxLayout(this);
  const int inset = layout.narrow ? 10 : 16;
  // The bottom margin of 1 keeps the children off the last pixel row, where paintEvent draws the
  // border.
  row->setContentsMargins(inset, 0, inset, 1);
  row->setSpacing(0);
  copy_ = new BarCopy(title_, titleStyle_, subtitle_, subtitleStyle_);
  row->addWidget(copy_, 1);
  row->addSpacing(layout.narrow ? 8 : 16);

  const auto notes = desktopUpdateReleaseNotesUri(state);
  if (notes && !layout.narrow) {
    notes_ = new QPushButton(layout.compact ? QStringLiteral("Notes") : QStringLiteral("What's new"));
    setButtonVariant(notes_, "ghost");
    notes_->setFixedHeight(36);
    notes_->setCursor(Qt::PointingHandCursor);
    if (!layout.compact) {
      notes_->setIcon(glyphIcon(icons::kFileText, style.title));
      notes_->setIconSize(QSize(16, 16));
    }
    QObject::connect(notes_, &QPushButton::clicked, this, [link = *notes] {
      // A launcher that fails leaves the bar as it is.
      launchUrl(link).ignore();
    });
    row->addWidget(notes_);
    row->addSpacing(8);
  }

  action_ = new QPushButton(desktopUpdateActionLabel(state.status, layout.compact));
  setButtonVariant(action_, "primary");
  action_->setFixedHeight(36);
  action_->setCursor(Qt::PointingHandCursor);
  if (!layout.compact) {
    action_->setIcon(glyphIcon(state.status == Status::readyToRestart ? icons::kRotateRestart : icons::kDownload,
                               style.actionText));
    action_->setIconSize(QSize(16, 16));
  }
  QObject::connect(action_, &QPushButton::clicked, this, [onAction = std::move(onAction)] {
    if (onAction) async::runGuarded(onAction, "update action");
  });
  row->addWidget(action_);
  row->addSpacing(8);

  close_ = glyphButton(icons::kClose, 16, nullptr, QStringLiteral("Dismiss"), style.title);
  close_->setFixedSize(34, 34);
  QObject::connect(close_, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) async::runGuarded(onClose, "update dismiss");
  });
  row->addWidget(close_);
}

void DesktopUpdateRestartBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), style_.background);
  painter.fillRect(QRect(0, height() - 1, width(), 1), style_.bottomBorder);
}

void DesktopUpdateRestartBar::setProgress(double progress) {
  progress_ = std::clamp(progress, 0.0, 1.0);
  auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (progress_ < 1) {
    if (!effect) {
      effect = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(effect);
    }
    effect->setOpacity(progress_);
  } else if (effect) {
    // The effect goes once the bar is opaque, so a resting bar is painted directly. QWidget
    // deletes the old effect here, and the next value below 1 makes a new one.
    setGraphicsEffect(nullptr);
  }
  move(0, int(std::lround(-0.18 * height() * (1 - progress_))));
}

void DesktopUpdateRestartBar::animateTo(double target, int duration, QEasingCurve::Type curve,
                                        std::function<void()> then) {
  // Stopping early does not emit finished(), so the `then` of an interrupted animation does not
  // run. The stopped animation deletes itself, and the QPointer animation_ does not keep a stale
  // address.
  if (animation_) animation_->stop();
  auto* animation = new QVariantAnimation(this);
  animation->setDuration(duration);
  animation->setEasingCurve(curve);
  // Starting from the current progress avoids a jump: a bar sent away at 0.4 of its way in fades
  // from 0.4 to 0.
  animation->setStartValue(progress_);
  animation->setEndValue(target);
  QObject::connect(animation, &QVariantAnimation::valueChanged, this,
                   [this](const QVariant& value) { setProgress(value.toDouble()); });
  if (then) QObject::connect(animation, &QVariantAnimation::finished, this, std::move(then));
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DesktopUpdateRestartBar::animateIn() {
  animateTo(1.0, DesktopUpdateRestartBanner::kInDuration, QEasingCurve::OutCubic, {});
}

// Leaving is final: the flag makes a second call do nothing, so the running animation is not
// restarted. The bar ignores the mouse from here on, and clicks reach what lies beneath it.
void DesktopUpdateRestartBar::animateOut() {
  if (leaving_) return;
  leaving_ = true;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  animateTo(0.0, DesktopUpdateRestartBanner::kOutDuration, QEasingCurve::InCubic, [this] {
    hide();
    // This runs inside a signal of an animation that is a child of the bar, so the deletion has to
    // wait for the event loop.
    deleteLater();
  });
}

// ---- The banner.

DesktopUpdateRestartBanner::DesktopUpdateRestartBanner(std::shared_ptr<DesktopUpdateController> controller,
                                                       DesktopUpdateRestartBannerStyle style,
                                                       DesktopUpdateTextStyleBuilder textStyle, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      style_(style),
      textStyle_(std::move(textStyle)),
      height_(new QVariantAnimation(this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(0);
  height_->setDuration(kInDuration);
  height_->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(height_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    spacer_ = value.toInt();
    setFixedHeight(spacer_);
  });
  layout_ = desktopUpdateBannerLayout(width());
  listening_ = controller_->addListener([this] { sync(false); });
  readPackageInfo().then(
      this,
      [this](const PackageInfo& info) {
        const auto name = QString::fromStdString(info.appName).trimmed();
        if (name.isEmpty()) return;
        appName_ = name;
        // The name is not part of the key, so only a forced relayout gives a bar already shown the
        // texts with the name in them.
        sync(true);
      },
      [](std::exception_ptr) {});  // without a name the texts use their forms without it
  // Catches an update that was already waiting before the listener was added.
  sync(false);
}

DesktopUpdateRestartBanner::~DesktopUpdateRestartBanner() = default;

QSize DesktopUpdateRestartBanner::sizeHint() const { return {QWidget::sizeHint().width(), spacer_}; }

int DesktopUpdateRestartBanner::targetHeight() const { return visible_ ? layout_.height : 0; }

void DesktopUpdateRestartBanner::dismiss() {
  dismissedKey_ = desktopUpdateKey(controller_->state());
  sync(false);
}

// Brings the bar in line with the state. The same key without `relayout` keeps the present bar, so
// repeated notifications do not restart its entry. A new key animates the old bar out and the new
// one in, while a relayout of the same update swaps them in place without motion.
void DesktopUpdateRestartBanner::sync(bool relayout) {
  const auto& state = controller_->state();
  const QString key = desktopUpdateKey(state);
  visible_ = isPendingUpdate(state.status) && key != dismissedKey_;
  if (!visible_) {
    if (bar_) bar_->animateOut();
    bar_ = nullptr;
  } else if (!bar_ || key != shownKey_ || relayout) {
    const bool animate = !bar_ || key != shownKey_;
    if (bar_) {
      if (animate) {
        bar_->animateOut();
      } else {
        bar_->hide();
        bar_->deleteLater();
      }
    }
    bar_ = new DesktopUpdateRestartBar(
        state, appName_, layout_, style_, textStyle_,
        [controller = controller_] { controller->restartToUpdate().ignore(); }, [this] { dismiss(); }, this);
    bar_->resize(width(), layout_.height);
    bar_->setProgress(animate ? 0 : 1);
    bar_->show();
    bar_->raise();
    if (animate) bar_->animateIn();
    shownKey_ = key;
  }
  animateHeight();
}

// A running animation towards the same target is left alone, since a restart would stretch it with
// every notification. Otherwise the motion starts from the present height: a bar dismissed with
// the space at 30 closes from 30 to 0.
void DesktopUpdateRestartBanner::animateHeight() {
  const int target = targetHeight();
  if (height_->state() == QAbstractAnimation::Running && height_->endValue().toInt() == target) return;
  height_->stop();
  if (spacer_ == target) return;
  height_->setStartValue(spacer_);
  height_->setEndValue(target);
  height_->start();
}

// Goes through the children and not just bar_, so bars on their way out follow the width too. Each
// keeps its own height, and setting the same progress again restores its offset.
void DesktopUpdateRestartBanner::placeBars() {
  for (auto* child : children()) {
    if (auto* bar = dynamic_cast<DesktopUpdateRestartBar*>(child)) {
      bar->resize(width(), bar->height());
      bar->setProgress(bar->progress());
    }
  }
}

void DesktopUpdateRestartBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const auto next = desktopUpdateBannerLayout(width());
  const bool changed = next.height != layout_.height || next.compact != layout_.compact ||
                       next.narrow != layout_.narrow || next.wide != layout_.wide;
  layout_ = next;
  // The height animation also causes resize events, but they leave the width as it is, so they do
  // not rebuild the bar. Crossing from 719 to 720 does: the new bar is 64 high and has a subtitle.
  if (changed) sync(true);
  placeBars();
}

void DesktopUpdateRestartBanner::finishAnimations() {
  for (auto* child : children()) {
    if (auto* bar = dynamic_cast<DesktopUpdateRestartBar*>(child)) {
      if (bar->isLeaving()) {
        bar->hide();
        bar->deleteLater();
      } else {
        // Stopping comes before the final progress; a live animation would overwrite it on its
        // next tick. deleteLater() above leaves the child list unchanged while the loop walks it.
        for (auto* animation : bar->findChildren<QVariantAnimation*>()) animation->stop();
        bar->setProgress(1);
      }
    }
  }
  height_->stop();
  spacer_ = targetHeight();
  setFixedHeight(spacer_);
}

}  // namespace tandrel::studio
