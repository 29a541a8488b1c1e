#include "app/test_driver/studio_test_driver.h"

#include "components/ui/form.h"
#include "components/ui/page_views.h"
#include "components/ui/popover_controller.h"
#include "core/json.h"
#include "core/logging.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/placeholders/placeholder_page.h"
#include "tandrel_studio/root/studio_root.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/switch_project_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace tandrel::app {

namespace {

const Logger& logger() {
  static const Logger log("tandrel.app.test_driver");
  return log;
}

QWidget* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
  }
  return nullptr;
}

template <class T>
std::vector<T*> shown(QWidget* window) {
  std::vector<T*> out;
  if (!window) return out;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (auto* match = dynamic_cast<T*>(widget); match && widget->isVisible()) out.push_back(match);
  }
  return out;
}

// A button goes by its text; an icon button by its accessible name.
QString buttonName(const QAbstractButton* button) {
  return button->text().isEmpty() ? button->accessibleName() : button->text();
}

studio::PathRouter* router(QWidget* window) {
  auto roots = shown<studio::StudioRoot>(window);
  return roots.empty() ? nullptr : &roots.front()->router();
}

// What a pointer can press, by the name a test gives it: buttons by their
// text (a button without text by its accessible name, as the project
// selector), the account menu's trigger by its accessible name, its rows by
// their titles, and the project switcher's rows by the project's name.
std::vector<std::pair<QString, QWidget*>> pressables(QWidget* window) {
  std::vector<std::pair<QString, QWidget*>> out;
  for (QAbstractButton* button : shown<QAbstractButton>(window)) {
    if (!button->isEnabled()) continue;
    const QString name = buttonName(button);
    if (!name.isEmpty()) out.emplace_back(name, button);
  }
  for (studio::MainMenu* menu : shown<studio::MainMenu>(window)) out.emplace_back(menu->accessibleName(), menu);
  for (studio::MainMenuItem* row : shown<studio::MainMenuItem>(window)) {
    if (row->hasAction()) out.emplace_back(row->title(), row);
  }
  for (studio::ProjectListItem* row : shown<studio::ProjectListItem>(window)) out.emplace_back(row->name(), row);
  return out;
}

// Whether a click at `target`'s centre reaches it (or the row it lies on,
// for a label that lets the pointer through) rather than a widget over it.
bool reachableAtCentre(QWidget* target) {
  QWidget* window = target->window();
  const QPoint at = target->mapTo(window, target->rect().center());
  QWidget* under = window->childAt(at);
  if (!under) return false;
  if (under == target || target->isAncestorOf(under)) return true;
  return target->testAttribute(Qt::WA_TransparentForMouseEvents) && under->isAncestorOf(target);
}

Json state() {
  QWidget* window = mainWindow();
  Json texts = Json::array();
  Json buttons = Json::array();
  Json alerts = Json::array();
  Json placeholder = nullptr;
  for (QLabel* label : shown<QLabel>(window)) {
    if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
  }
  for (QLineEdit* field : shown<QLineEdit>(window)) {
    texts.push_back((field->text().isEmpty() ? field->placeholderText() : field->text()).toStdString());
  }
  for (const auto& [name, widget] : pressables(window)) buttons.push_back(name.toStdString());
  for (studio::Alert* alert : shown<studio::Alert>(window)) {
    alerts.push_back({{"variant", alert->variant() == studio::Alert::Variant::destructive ? "destructive" : "primary"},
                      {"text", alert->text().toStdString()}});
  }
  // Toasts are frames of the toast host (components/ui/toast.h).
  Json toasts = Json::array();
  for (QFrame* frame : shown<QFrame>(window)) {
    if (frame->property("role").toString() != QLatin1String("toast")) continue;
    QStringList lines;
    for (QLabel* label : frame->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) lines << label->text();
    }
    toasts.push_back({{"variant", frame->property("variant").toString().toStdString()},
                      {"text", lines.join('\n').toStdString()}});
  }
  for (studio::PlaceholderPage* page : shown<studio::PlaceholderPage>(window)) placeholder = page->name().toStdString();
  studio::PathRouter* shownRouter = router(window);
  Json answer = Json::object();
  answer["location"] = shownRouter ? Json(shownRouter->location().toString(QUrl::FullyEncoded).toStdString()) : Json();
  answer["texts"] = std::move(texts);
  answer["buttons"] = std::move(buttons);
  answer["alerts"] = std::move(alerts);
  answer["toasts"] = std::move(toasts);
  answer["placeholder"] = std::move(placeholder);
  answer["window"] = window ? Json::array({window->width(), window->height()}) : Json();
  return answer;
}

QWindow* windowOf(QWidget* window) {
  QWindow* handle = window->windowHandle();
  if (!handle || !handle->isExposed()) throw StateError("The window is not shown");
  return handle;
}

// A click as the window system delivers one: pointer moved there, pressed
// and released on the window, which hands it to the widget under it. A
// widget covered by another (a dialog's scrim) is not clicked through.
void clickThroughWindow(QWidget* target, const QString& name) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QWidget* window = target->window();
  const QPoint at = target->mapTo(window, target->rect().center());
  if (!reachableAtCentre(target)) throw StateError("\"" + name.toStdString() + "\" is covered at its centre");
  QPointer<QWindow> handle(windowOf(window));
  QTest::mouseMove(handle, at);
  if (handle) QTest::mousePress(handle, Qt::LeftButton, {}, at);
  if (handle) QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
}

// Text as a keyboard types it into the focused widget: a key press and
// release a character, the character as the event's text.
void typeThroughWindow(QWidget* window, const QString& text) {
  QPointer<QWindow> handle(windowOf(window));
  for (const char32_t ch : text.toUcs4()) {
    if (!handle) return;
    const QString one = QString::fromUcs4(&ch, 1);
    int key = Qt::Key_unknown;
    if (ch >= 'a' && ch <= 'z') {
      key = Qt::Key_A + int(ch - 'a');
    } else if (ch < 0x80) {
      key = QChar(ch).toUpper().unicode();
    }
    QTest::simulateEvent(handle.data(), true, key, {}, one, false);
    if (handle) QTest::simulateEvent(handle.data(), false, key, {}, one, false);
  }
}

Json perform(const Json& request) {
  const std::string op = json::reqString(request, "op");
  QWidget* window = mainWindow();
  if (op == "state") return state();
  if (!window) throw StateError("The application has no window yet");
  if (op == "click") {
    const QString text = QString::fromStdString(json::reqString(request, "text"));
    // Of the things of that name, the first a pointer reaches (a dialog's
    // "Stop" over the page's); failing those, a shown text of that name (a
    // list row's title).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* target = nullptr;
    QWidget* covered = nullptr;
    for (const auto& [name, widget] : pressables(window)) {
      if (name != text || target) continue;
      if (reachableAtCentre(widget)) {
        target = widget;
      } else if (!covered) {
        covered = widget;
      }
    }
    // A form's text field goes by its label: the click puts the caret in it.
    for (studio::TextFormField* field : shown<studio::TextFormField>(window)) {
      if (target || covered || !field->lineEdit()) continue;
      for (QLabel* label : field->findChildren<QLabel*>()) {
        if (label->text() == text) target = field->lineEdit();
      }
    }
    // An empty text field goes by its placeholder (a composer's "Message
    // agent"): the one a pointer reaches.
    for (QWidget* field : shown<QWidget>(window)) {
      if (target || covered) break;
      if (field->focusPolicy() == Qt::NoFocus || field->property("placeholderText").toString() != text) continue;
      if (reachableAtCentre(field)) target = field;
    }
    if (!target && !covered) {
      for (QLabel* label : shown<QLabel>(window)) {
        auto* elided = dynamic_cast<studio::ElidedLabel*>(label);
        if (!target && (elided ? elided->fullText() : label->text()) == text) target = label;
      }
    }
    if (!target) target = covered;
    if (!target) throw StateError("No button \"" + text.toStdString() + "\" is shown");
    clickThroughWindow(target, text);
    return Json::object();
  }
  if (op == "key") {
    const QString keys = QString::fromStdString(json::reqString(request, "key"));
    const QKeySequence sequence(keys);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) {
      throw ArgumentError("key", "Not one key: " + keys.toStdString());
    }
    QTest::keyClick(windowOf(window), sequence[0].key(), sequence[0].keyboardModifiers());
    return Json::object();
  }
  if (op == "type") {
    typeThroughWindow(window, QString::fromStdString(json::reqString(request, "text")));
    return Json::object();
  }
  if (op == "go") {
    studio::PathRouter* shownRouter = router(window);
    if (!shownRouter) throw StateError("The root view is not shown yet");
    shownRouter->go(QString::fromStdString(json::reqString(request, "path")));
    return Json::object();
  }
  if (op == "rect") {
    // Where a text is drawn, to look at that part of a screenshot.
    const QString text = QString::fromStdString(json::reqString(request, "text"));
    for (QLabel* label : shown<QLabel>(window)) {
      if (label->text() != text) continue;
      const QRect rect(label->mapTo(window, QPoint(0, 0)), label->size());
      return {{"rect", Json::array({rect.x(), rect.y(), rect.width(), rect.height()})}};
    }
    throw StateError("No text \"" + text.toStdString() + "\" is shown");
  }
  if (op == "screenshot") {
    const QString file = QString::fromStdString(json::reqString(request, "file"));
    const QPixmap picture = window->grab();
    if (!picture.save(file, "PNG")) throw StateError("Unable to save " + file.toStdString());
    return {{"width", picture.width()}, {"height", picture.height()}};
  }
  if (op == "quit") {
    QTimer::singleShot(0, window, [window] { window->close(); });
    return Json::object();
  }
  throw ArgumentError("op", "Unknown operation " + op);
}

void endApplication(const std::string& why) {
  logger().warning(why + "; the application ends");
  QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); QApplication::quit(); });
}

class Driver final : public QObject {
public:
  explicit Driver(const QString& socketPath) {
    connect(&socket_, &QLocalSocket::readyRead, this, [this] { read(); });
    // The application lives as long as the test that drives it: one started
    // again by a late sign-in redirect after the test ended must not stay.
    connect(&socket_, &QLocalSocket::disconnected, this, [] { endApplication("The test driver's socket closed"); });
    connect(&socket_, &QLocalSocket::errorOccurred, this, [this] {
      if (socket_.state() != QLocalSocket::ConnectedState) {
        endApplication("No test driver answers: " + socket_.errorString().toStdString());
      }
    });
    socket_.connectToServer(socketPath);
  }

private:
  void read() {
    while (socket_.canReadLine()) {
      const QByteArray line = socket_.readLine();
      Json answer = Json::object();
      try {
        const Json request = json::parse(line.trimmed().toStdString());
        answer["id"] = request.value("id", Json());
        Json result = perform(request);
        for (auto& [key, value] : result.items()) answer[key] = value;
        answer["ok"] = true;
      } catch (const std::exception& e) {
        answer["error"] = e.what();
      }
      socket_.write(QByteArray::fromStdString(answer.dump() + "\n"));
      socket_.flush();
    }
  }

  QLocalSocket socket_;
};

}  // namespace

void startStudioTestDriverIfAsked() {
  const QString path = qEnvironmentVariable("TANDREL_TEST_DRIVER");
  if (path.isEmpty()) return;
  logger().info("Answering the test driver on " + path.toStdString());
  static QPointer<Driver> driver;
  if (!driver) driver = new Driver(path);
  driver->setParent(qApp);
}

}  // namespace tandrel::app
