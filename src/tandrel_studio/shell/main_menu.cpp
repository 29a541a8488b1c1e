/*
 * Draws the account menu: a round button with the user's initials that opens a popover of rows.
 * The rows are built anew when the popover opens, and again when the update controller reports a
 * change while the menu is open. A chosen row goes from MainMenuItem::activate() through
 * MainMenu::choose(), which closes the menu before the action runs. The text helpers turn a
 * profile with missing fields into a label and initials, and the functions at the end carry out
 * signing out and switching profiles.
 */
#include "tandrel_studio/shell/main_menu.h"

#include "async/uncaught.h"
#include "auth/key_value_store.h"
#include "auth/shared_profiles_file.h"
#include "auth/tandrel_auth.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/logging.h"
#include "desktop_updater/desktop_update_controller_scope.h"
#include "desktop_updater/desktop_update_menu_copy.h"
#include "session/studio_shared_profiles.h"
#include "session/tandrel_config.h"
#include "session/url_launcher.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/shell/desktop_update_check_dialog.h"
#include "tandrel_studio/shell/shared_profile_switcher_dialog.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tandrel::studio {

namespace {

constexpr int kTriggerDiameter = 40;
constexpr int kRowAvatarDiameter = 32;
constexpr int kRowHeight = 80;
constexpr int kPadding = 14;
constexpr int kIconBox = 32;

// The first user-perceived character (a grapheme cluster) of `text`.
QString firstCharacter(const QString& text) {
  // A letter followed by a combining accent is several code units but one grapheme, so cutting at
  // the boundary keeps the accent. For empty text there is no boundary ahead, and left(1) gives an
  // empty string.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const auto end = finder.toNextBoundary();
  return end > 0 ? text.left(end) : text.left(1);
}

QString initialsOfPieces(const QStringList& pieces) {
  if (pieces.size() >= 2) return firstCharacter(pieces[0]) + firstCharacter(pieces[1]);
  if (pieces.size() == 1) return firstCharacter(pieces[0]);
  return {};
}

// At most `maxLines` lines of `text` in `width`, the last cut with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (width <= 0) return lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last allowed line takes all the remaining text, not just what the layout put on it, so
    // the ellipsis shows that something was left out. simplified() turns line breaks in the rest
    // into spaces to keep it on one line.
    if (lines.size() + 1 == maxLines) {
      const QString rest = text.mid(line.textStart());
      lines << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// The router of `context`'s page, or of its window (dialogs and menus sit
// over the window, outside the pages).
void goHome(QWidget* context) {
  // A null context does nothing. A dialog has no router above it, so the window is searched
  // downwards for one; otherwise the plain go() handles the path.
  if (!context) return;
  if (!PathRouter::of(context)) {
    if (auto* router = findDescendant<PathRouter>(context->window())) {
      router->go(QStringLiteral("/"));
      return;
    }
  }
  go(context, "/");
}

}  // namespace

// A missing profile, a missing field and a field that is not a string all give "", and the text is
// trimmed, so callers need only isEmpty() to tell whether there is something to show.
QString stringValue(const std::optional<Json>& profile, const char* key) {
  if (!profile) return {};
  auto field = json::field(*profile, key);
  if (!field.isPresent() || !field.value->is_string()) return {};
  return QString::fromStdString(field.value->get<std::string>()).trimmed();
}

QString displayLabel(const std::optional<Json>& profile) {
  // Trimming the joined text removes the space left by a missing half, so a first name alone is
  // enough. The final "Account" keeps the label from ever being empty.
  const QString full = (stringValue(profile, "first_name") + " " + stringValue(profile, "last_name")).trimmed();
  if (!full.isEmpty()) return full;
  for (const char* key : {"name", "full_name", "email"}) {
    const QString value = stringValue(profile, key);
    if (!value.isEmpty()) return value;
  }
  return QStringLiteral("Account");
}

QString initials(const std::optional<Json>& profile) {
  const QString first = stringValue(profile, "first_name");
  const QString last = stringValue(profile, "last_name");
  if (!first.isEmpty() && !last.isEmpty()) return (firstCharacter(first) + firstCharacter(last)).toUpper();
  const QString label = displayLabel(profile);
  // An e-mail label is reduced to the part before the @: "sam.lee" splits into "sam" and "lee" and
  // gives "SL", while "sam" alone gives "S". If nothing is left there, the whole label is split at
  // blanks instead; with no profile at all the label "Account" gives "A".
  if (const auto at = label.indexOf('@'); at >= 0) {
    static const QRegularExpression separators(QStringLiteral("[._\\- ]+"));
    const QString fromEmail = initialsOfPieces(label.left(at).split(separators, Qt::SkipEmptyParts));
    if (!fromEmail.isEmpty()) return fromEmail.toUpper();
  }
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QString fromWords = initialsOfPieces(label.split(blanks, Qt::SkipEmptyParts));
  return fromWords.isEmpty() ? QStringLiteral("A") : fromWords.toUpper();
}

MainMenuAvatar::MainMenuAvatar(QString initials, QColor textColor, QColor fillColor, int diameter, QWidget* parent)
    : QWidget(parent), initials_(std::move(initials)), text_(textColor), fill_(fillColor), diameter_(diameter) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(initials_);
}

void MainMenuAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color(colors::kBorder), 1));
  painter.setBrush(fill_);
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  QFont font = this->font();
  font.setPixelSize(diameter_ > 32 ? 13 : 11);
  font.setWeight(QFont::Bold);
  painter.setFont(font);
  painter.setPen(text_);
  painter.drawText(rect(), Qt::AlignCenter, initials_);
}

MainMenuItem::MainMenuItem(QString title, QString subtitle, char32_t icon, MainMenuAvatar* avatar,
                           std::function<void()> action, int corners, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      subtitle_(std::move(subtitle).trimmed()),
      icon_(icon),
      action_(std::move(action)),
      corners_(corners) {
  setFixedHeight(kRowHeight);
  setMinimumWidth(200);
  if (avatar) {
    avatar->setParent(this);
    avatar->move(kPadding + (kIconBox - avatar->diameter()) / 2, (kRowHeight - avatar->diameter()) / 2);
  }
  // Without an action the row is plain display: no hand cursor, no keyboard focus, and no
  // highlight in paintEvent. The user row and the update row of a busy updater are like this.
  if (action_) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  setAccessibleName(title_);
}

void MainMenuItem::keyPressEvent(QKeyEvent* event) {
  if (action_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    activate();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainMenuItem::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void MainMenuItem::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void MainMenuItem::activate() {
  if (!action_) return;
  // Running the action can close the menu and replace the rows, so the call uses a local copy that
  // does not depend on this row staying alive.
  auto action = action_;
  async::runGuarded(action, "main menu");
}

void MainMenuItem::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void MainMenuItem::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void MainMenuItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

void MainMenuItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if ((hovered_ || hasFocus()) && action_) {
    // With a radius of 0 the arc boxes are empty and the arcs add nothing, so those corners stay
    // square; with 12 each arc is a quarter of a 24 pixel circle.
    const double top = (corners_ & Corner::top) ? 12 : 0;
    const double bottom = (corners_ & Corner::bottom) ? 12 : 0;
    const QRectF r = rect();
    QPainterPath shape;
    shape.moveTo(r.left(), r.top() + top);
    shape.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    shape.lineTo(r.right() - top, r.top());
    shape.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    shape.lineTo(r.right(), r.bottom() - bottom);
    shape.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    shape.lineTo(r.left() + bottom, r.bottom());
    shape.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    shape.closeSubpath();
    painter.fillPath(shape, color(colors::kHover));
  }
  const QRect iconBox(kPadding, (kRowHeight - kIconBox) / 2, kIconBox, kIconBox);
  if (icon_ && !findChild<MainMenuAvatar*>()) {
    paintGlyph(painter, iconBox, icon_, 20, color(colors::kForeground));
  }
  // QRect::right() is the last pixel inside the box, hence the + 1: the text starts at 14 + 32 +
  // 14 = 60. In a row 320 wide that leaves 246 pixels for it.
  const int left = iconBox.right() + 1 + kPadding;
  const int textWidth = width() - left - kPadding;
  QFont titleFont = font();
  titleFont.setPixelSize(14);
  titleFont.setWeight(QFont::DemiBold);
  QFont subtitleFont = font();
  subtitleFont.setPixelSize(13);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics subtitleMetrics(subtitleFont);
  const QStringList lines = subtitle_.isEmpty() ? QStringList() : wrapped(subtitle_, subtitleFont, textWidth, 2);
  // Title and subtitle are centred as one block. With a title 17 high and two subtitle lines of 16
  // it is 17 + 6 + 32 = 55, so the title starts at y = 12.
  const int block =
      titleMetrics.height() + (lines.isEmpty() ? 0 : 6 + int(lines.size()) * subtitleMetrics.height());
  int y = (kRowHeight - block) / 2;
  painter.setFont(titleFont);
  painter.setPen(color(colors::kForeground));
  painter.drawText(QRect(left, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
  y += titleMetrics.height() + 6;
  painter.setFont(subtitleFont);
  painter.setPen(color(colors::kMuted));
  for (const auto& line : lines) {
    painter.drawText(QRect(left, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += subtitleMetrics.height();
  }
}

MainMenu::MainMenu(Params params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      controller_(std::make_unique<PopoverController>()),
      trigger_(new MainMenuAvatar(initials(auth::TandrelAuth::current().user()), color(colors::kForeground),
                                  color(colors::kAccent), kTriggerDiameter, this)) {
  setFixedSize(kTriggerDiameter, kTriggerDiameter);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Account menu"));
  popover_ = new Popover(*controller_, this);
  popover_->setWalksEntries(true);
  popover_->setAnchor(AlignmentAnchor{{1, -1}, {1, 1}, {0, 8}});
  popover_->setConstraints({320, 420, 0, kUnbounded});
  popover_->setInnerMargin(0);
  // Opening builds the rows from the user and update state of that moment. Closing cancels the
  // update subscription, so a closed menu is not rebuilt.
  listening_ = controller_->addListener([this] {
    if (controller_->isOpen()) {
      buildRows();
    } else {
      updateListening_.cancel();
    }
  });
}

// The popover was given a reference to *controller_. Members are destroyed before QWidget deletes
// its children, so waiting for that would leave the popover with a dangling reference.
MainMenu::~MainMenu() { delete popover_.data(); }

Popover* MainMenu::popover() const { return popover_; }

void MainMenu::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) controller_->toggle();
}

void MainMenu::keyPressEvent(QKeyEvent* event) {
  // Keys only open the menu, unlike the mouse, which toggles it; pressing Down on an open menu
  // does not close it.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
      controller_->open();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

std::vector<MainMenuItem*> MainMenu::items() const {
  // The rows of the last opening can still exist after the menu closes, so the open state is
  // checked as well.
  if (!rows_ || !controller_->isOpen()) return {};
  auto found = findDescendants<MainMenuItem>(rows_);
  return {found.begin(), found.end()};
}

MainMenuItem* MainMenu::item(const QString& title) const {
  for (auto* row : items()) {
    if (row->title() == title) return row;
  }
  return nullptr;
}

void MainMenu::choose(const std::function<void()>& action) {
  // Closing comes first, so a dialog opened by the action does not appear together with the menu.
  // `action` stays valid meanwhile because activate() holds a copy of the callable it belongs to.
  controller_->close();
  if (action) async::runGuarded(action, "main menu");
}

void MainMenu::buildRows() {
  struct Row {
    QString title;
    QString subtitle;
    char32_t icon = 0;
    MainMenuAvatar* avatar = nullptr;
    std::function<void()> action;
  };
  std::vector<Row> rows;
  const auto& user = auth::TandrelAuth::current().user();
  trigger_->setAccessibleName(initials(user));
  const QString project = params_.projectName ? params_.projectName->trimmed() : QString();
  rows.push_back({displayLabel(user), project.isEmpty() ? QStringLiteral("Signed in") : project, 0,
                  new MainMenuAvatar(initials(user), color(colors::kForeground), color(colors::kAccent),
                                     kRowAvatarDiameter),
                  {}});
  // Row actions and the update listener can run after the menu is gone, so they hold a QPointer
  // and test it first.
  QPointer<MainMenu> self(this);
  if (params_.onChangeProject) {
    rows.push_back({QStringLiteral("Change project"), QStringLiteral("Switch to a different project"),
                    icons::kFolderKanban, nullptr, params_.onChangeProject});
  }
  if (params_.accountManagementUrl) {
    rows.push_back({QStringLiteral("Account management"), QStringLiteral("Manage billing & members"),
                    icons::kExternalLink, nullptr, [url = *params_.accountManagementUrl] {
                      launchUrl(url).catchError([](std::exception_ptr error) {
                        Logger("tandrel.studio.main_menu").warning("Unable to open account management: " +
                                                                   describeError(error));
                        return false;
                      }).ignore();
                    }});
  }
  rows.push_back({QStringLiteral("Switch profile"), QStringLiteral("Use another saved account or environment"),
                  icons::kArrowLeftRight, nullptr, [self] {
                    if (self) showSharedProfilesDialog(self).ignore();
                  }});
  updates_ = DesktopUpdateControllerScope::maybeOf(this);
  // The update row exists only with a controller in scope whose configuration allows checks. While
  // the updater is busy the action stays empty, which leaves the row visible but inert.
  if (updates_ && updates_->state().config.canCheckForUpdates()) {
    const auto& state = updates_->state();
    const auto copy = desktopUpdateMenuCopy(state);
    std::function<void()> action;
    if (!isBusy(state.status)) {
      action = [self, controller = updates_] {
        if (self) showDesktopUpdateCheckDialog(self, controller).ignore();
      };
    }
    rows.push_back({copy.title, copy.description,
                    state.status == DesktopUpdateStatus::readyToRestart ? icons::kRotateRestart : icons::kDownload,
                    nullptr, std::move(action)});
    // The row follows the controller while the menu is open.
    updateListening_ = updates_->addListener([self] {
      if (self && self->controller_->isOpen()) self->buildRows();
    });
  }
  rows.push_back({QStringLiteral("Sign out"), QStringLiteral("Sign out of your account"), icons::kLogOut, nullptr,
                  [self] {
                    if (self) signOut(self);
                  }});

  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int corners = MainMenuItem::none;
    if (i == 0) corners |= MainMenuItem::top;
    if (i + 1 == rows.size()) corners |= MainMenuItem::bottom;
    std::function<void()> action;
    // Each action is wrapped so that it goes through choose(). A row without one keeps an empty
    // function, because a wrapper would make MainMenuItem treat it as clickable.
    if (rows[i].action) {
      action = [self, run = rows[i].action] {
        if (self) self->choose(run);
      };
    }
    layout->addWidget(new MainMenuItem(rows[i].title, rows[i].subtitle, rows[i].icon, rows[i].avatar,
                                       std::move(action), corners));
    if (i + 1 < rows.size()) {
      auto* line = new QFrame;
      line->setProperty("role", "separator");
      layout->addWidget(line);
    }
  }
  rows_ = column;
  popover_->setContent(column);
  // Added to a shown popover, the rows would wait for the next turn to be
  // shown and count for nothing in its size until then.
  column->show();
  popover_->reposition();
}

// The session is ended and the local store cleared before going home, so the page shown next does
// not start from the store's old content.
void signOut(QWidget* context) {
  signOutStudio();
  auth::localStore().clear();
  goHome(context);
}

async::Future<void> showSharedProfilesDialog(QWidget* context) {
  // The widget that opened the dialog may be gone by the time a profile is activated; the dialog
  // then serves as the starting point for goHome().
  QPointer<QWidget> origin(context);
  SharedProfileSwitcherDialog::Params params;
  params.loadProfiles = []() -> async::Future<auth::SharedProfileSettingsSnapshot> {
    return async::Future<auth::SharedProfileSettingsSnapshot>::value(auth::loadSharedProfileSettings());
  };
  params.activateProfile = [](const auth::SharedProfile& profile) -> async::Future<void> {
    // value_or() evaluates its argument in any case, so TandrelConfig::fromEnvironment() is called
    // even when a configuration is already set.
    auto base = appConfig().value_or(TandrelConfig::fromEnvironment());
    return activateSharedProfileForStudio(profile.key, std::move(base)).then([](const auth::SharedProfile&) {});
  };
  params.onProfileActivated = [origin](QWidget* dialog, const auth::SharedProfile& profile) {
    if (auto* toasts = ToastHost::of(dialog)) {
      toasts->showToast({ToastVariant::primary,
                         QStringLiteral("Active profile: ") + QString::fromStdString(profile.displayText())});
    }
    // The remembered project is dropped before goHome(), so the home page cannot find it there
    // after the profile has changed.
    auth::localStore().remove("last_project_id");
    goHome(origin ? origin.data() : dialog);
  };
  return SharedProfileSwitcherDialog::open(context, std::move(params));
}

}  // namespace tandrel::studio
