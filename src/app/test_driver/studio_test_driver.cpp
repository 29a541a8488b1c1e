#include "app/test_driver/studio_test_driver.h"

#include "auth/key_value_store.h"
#include "components/ui/page_views.h"
#include "core/json.h"
#include "core/logging.h"
#include "session/studio_shared_profiles.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/placeholders/placeholder_page.h"
#include "tandrel_studio/root/studio_root.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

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

studio::PathRouter* router(QWidget* window) {
  auto roots = shown<studio::StudioRoot>(window);
  return roots.empty() ? nullptr : &roots.front()->router();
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
  for (QAbstractButton* button : shown<QAbstractButton>(window)) {
    if (button->isEnabled() && !button->text().isEmpty()) buttons.push_back(button->text().toStdString());
  }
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

Json perform(const Json& request) {
  const std::string op = json::reqString(request, "op");
  QWidget* window = mainWindow();
  if (op == "state") return state();
  if (!window) throw StateError("The application has no window yet");
  if (op == "click") {
    const QString text = QString::fromStdString(json::reqString(request, "text"));
    for (QAbstractButton* button : shown<QAbstractButton>(window)) {
      if (button->isEnabled() && button->text() == text) {
        button->click();
        return Json::object();
      }
    }
    throw StateError("No button \"" + text.toStdString() + "\" is shown");
  }
  if (op == "go" || op == "signOut") {
    studio::PathRouter* shownRouter = router(window);
    if (!shownRouter) throw StateError("The root view is not shown yet");
    if (op == "signOut") {
      studio::signOutStudio();
      auth::localStore().clear();
    }
    shownRouter->go(op == "go" ? QString::fromStdString(json::reqString(request, "path")) : QStringLiteral("/"));
    return Json::object();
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
