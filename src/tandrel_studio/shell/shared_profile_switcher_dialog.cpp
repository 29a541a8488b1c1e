/*
 * Shows the saved profiles as one of three bodies picked by phase_: progress, a load failure, or
 * the list. The constructor draws the progress, starts the load, and lets its outcome set phase_
 * before drawing again. A click on a "Switch" button enters switchProfile(), where switchingKey_
 * serves as the lock and also marks the row that shows progress. A failed switch releases the lock
 * and redraws with an alert, while a successful one runs the page's callback and finishes the
 * surrounding dialog. rebuild() reads everything from the members, so they must be set before it
 * is called.
 */
#include "tandrel_studio/shell/shared_profile_switcher_dialog.h"

#include "async/uncaught.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {

namespace {

constexpr int kMaxWidth = 680;

// A framed box with rounded corners; the active profile's is highlighted.
class ProfileBox final : public QWidget {
public:
  explicit ProfileBox(bool active) : active_(active) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(colors::kBorder), 1));
    painter.setBrush(color(active_ ? colors::kHover : colors::kBackground));
    // The half-pixel inset keeps the 1 wide outline inside the widget: in a box 100 wide the path
    // runs from 0.5 to 99.5, so the stroke covers 0 to 100 and is not cut at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

private:
  bool active_;
};

// An absent address and an empty one count the same: both fall back to the address of the
// environment's configuration, so the row names the server the profile would use.
QString apiAddressOf(const auth::SharedProfile& profile) {
  if (profile.apiUrl && !profile.apiUrl->empty()) return QString::fromStdString(*profile.apiUrl);
  return QString::fromStdString(TandrelConfig::fromEnvironment().apiUrl());
}

}  // namespace

SharedProfileSwitcherDialog::SharedProfileSwitcherDialog(Params params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 8, 0, 0);
  // phase_ is still loading here, so the progress is in place before loadProfiles runs.
  rebuild();
  async::Future<auth::SharedProfileSettingsSnapshot> load;
  try {
    load = params_.loadProfiles();
  } catch (...) {
    // A loader that throws at once becomes a failed future, so it reaches the same error handler
    // as one that fails later.
    load = async::Future<auth::SharedProfileSettingsSnapshot>::failed(std::current_exception());
  }
  load.then(
      this,
      [this](const auth::SharedProfileSettingsSnapshot& snapshot) {
        snapshot_ = snapshot;
        phase_ = Phase::ready;
        rebuild();
      },
      [this](std::exception_ptr error) {
        loadError_ = error;
        phase_ = Phase::failed;
        rebuild();
      });
}

async::Future<void> SharedProfileSwitcherDialog::open(QWidget* context, Params params) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(QStringLiteral("Switch Profile"));
  dialog->setDescription(QStringLiteral("Choose the account or environment to use in this app."));
  dialog->setExtent(kMaxWidth);
  // Making the view starts the load, so reading the profiles begins before the dialog is opened.
  dialog->setBody(new SharedProfileSwitcherDialog(std::move(params)));
  dialog->addAction(QStringLiteral("Close"), "secondary", [dialog] { dialog->dismiss(); });
  // The dialog's result is dropped, so the returned future does not tell a switch from a plain
  // close; onProfileActivated does.
  return dialog->open().then([](const QVariant&) {});
}

QString SharedProfileSwitcherDialog::alertText() const { return alert_; }

// Also null for an unknown key and while no list is shown. The map is refilled by each rebuild(),
// so look the button up again after one instead of keeping the pointer.
QPushButton* SharedProfileSwitcherDialog::switchButton(const std::string& key) const {
  auto it = switchButtons_.find(key);
  return it == switchButtons_.end() ? nullptr : it->second;
}

void SharedProfileSwitcherDialog::rebuild() {
  // Both describe the body about to be built; clearing them first keeps a loading, failed or empty
  // body from reporting an earlier list's buttons or alert.
  switchButtons_.clear();
  alert_.clear();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  switch (phase_) {
    case Phase::loading: {
      auto* progress = new CenteredProgress;
      progress->setFixedHeight(180);
      column->addWidget(progress);
      break;
    }
    case Phase::failed: {
      alert_ = QStringLiteral("Unable to read profiles: ") + QString::fromStdString(describeError(loadError_));
      column->addWidget(new InlineAlert(InlineAlert::Variant::destructive, QStringLiteral("Unable to read profiles"),
                                        QString::fromStdString(describeError(loadError_)), icons::kCircleAlert));
      break;
    }
    case Phase::ready: {
      if (snapshot_.profiles.empty()) {
        auto* none = new QLabel(
            QStringLiteral("No saved profiles were found. Sign in with a Tandrel desktop app or another compatible "
                           "Tandrel tool first."));
        none->setWordWrap(true);
        none->setProperty("role", "muted");
        column->addWidget(none);
        break;
      }
      if (switchError_) {
        alert_ = QStringLiteral("Unable to switch profile: ") + QString::fromStdString(describeError(switchError_));
        column->addWidget(new InlineAlert(InlineAlert::Variant::destructive, QStringLiteral("Unable to switch profile"),
                                          QString::fromStdString(describeError(switchError_)), icons::kCircleAlert));
        column->addSpacing(12);
      }
      for (const auto& profile : snapshot_.profiles) {
        auto* box = new ProfileBox(profile.isActive);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto* icon = new GlyphView(profile.isActive ? icons::kCircleCheck : icons::kCircleUser, 20);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedLabel(QString::fromStdString(profile.displayText()));
        QFont bold = name->font();
        bold.setWeight(QFont::Bold);
        name->setFont(bold);
        texts->addWidget(name);
        auto* address = new ElidedLabel(apiAddressOf(profile));
        address->setProperty("role", "caption");
        texts->addWidget(address);
        row->addLayout(texts, 1);
        if (profile.isActive) {
          auto* active = new QLabel(QStringLiteral("Active"));
          active->setProperty("role", "small");
          row->addWidget(active, 0, Qt::AlignVCenter);
        } else {
          auto* button = new QPushButton;
          setButtonVariant(button, "secondary");
          setButtonSize(button, "sm");
          button->setCursor(Qt::PointingHandCursor);
          // With B and C inactive and a switch to B running, B's button shows the loader and C's
          // keeps its label, but both are disabled, because the enabled state depends on whether a
          // switch runs at all.
          const bool switching = switchingKey_ && *switchingKey_ == profile.key;
          if (switching) {
            // The profile being activated shows progress in place of its label.
            button->setIcon(glyphIcon(icons::kLoaderCircle));
            button->setAccessibleName(QStringLiteral("Switching"));
          } else {
            button->setText(QStringLiteral("Switch"));
          }
          button->setEnabled(!switchingKey_);
          // The handler holds its own copy of the profile, so a click needs no lookup in
          // snapshot_.
          QObject::connect(button, &QPushButton::clicked, this, [this, profile] { switchProfile(profile); });
          row->addWidget(button, 0, Qt::AlignVCenter);
          switchButtons_[profile.key] = button;
        }
        column->addWidget(box);
        column->addSpacing(10);
      }
      break;
    }
  }
  swapChild(layout_, content_, content);
}

void SharedProfileSwitcherDialog::switchProfile(const auth::SharedProfile& profile) {
  if (switchingKey_) return;
  // The key is set and the old failure dropped before the redraw, so the new list shows progress
  // and no stale alert. It also precedes activateProfile, so a nested call returns at the guard
  // above.
  switchingKey_ = profile.key;
  switchError_ = nullptr;
  rebuild();
  async::Future<void> activation;
  try {
    activation = params_.activateProfile(profile);
  } catch (...) {
    activation = async::Future<void>::failed(std::current_exception());
  }
  // The activation may end after this view is gone, so the listener holds a guarded pointer and
  // does nothing once that is null.
  QPointer<SharedProfileSwitcherDialog> self(this);
  activation.listen([self, profile](const async::Future<void>& outcome) {
    if (!self) return;
    if (outcome.hasError()) {
      self->switchError_ = outcome.error();
      // Releasing the key before the redraw enables the buttons again, so the user can retry.
      // After a success the key stays set, and no second switch can start while the dialog closes.
      self->switchingKey_.reset();
      self->rebuild();
      return;
    }
    if (auto callback = self->params_.onProfileActivated) {
      async::runGuarded([&] { callback(self, profile); }, "profile activated");
    }
    // The callback may have destroyed this view, so it is checked again. The dialog may be absent
    // when the view is used on its own, or already closed by the callback, hence the two tests
    // below.
    if (!self) return;
    if (auto* dialog = Dialog::of(self); dialog && dialog->isOpen()) dialog->finish(QVariant(true));
  });
}

}  // namespace tandrel::studio
