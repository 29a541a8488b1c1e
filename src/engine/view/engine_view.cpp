#include "engine/view/engine_view.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QVBoxLayout>

namespace tandrel::engine {

namespace {

const Logger& logger() {
  static const Logger log("tandrel.engine");
  return log;
}

// Rounds of the application's queued calls delivered at teardown: each may
// queue the next step of a task, a chain longer than this is left.
constexpr int kEngineViewTeardownRounds = 10;

}  // namespace

class EngineView::Context final : public AppContext {
public:
  explicit Context(EngineView& view) : view_(view) {}
  BinaryMessenger& messenger() override { return view_.messenger_.appEnd(); }
  QWidget* rootView() override { return &view_; }
  QString assetsPath() const override { return view_.project_.assetsPath(); }
  TextureRegistry& textures() override { return view_.textures_; }

private:
  EngineView& view_;
};

class EngineView::Registrar final : public PluginRegistrar {
public:
  explicit Registrar(EngineView& view) : view_(view) {}
  BinaryMessenger& messenger() override { return view_.platformMessenger(); }
  QWidget* view() override { return &view_; }
  TextureRegistry& textures() override { return view_.textures_; }
  void addPlugin(std::unique_ptr<Plugin> plugin) override { plugins_.push_back(std::move(plugin)); }

private:
  EngineView& view_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

EngineView::EngineView(const EngineProject& project, QWidget* parent)
    : QWidget(parent), project_(project), context_(std::make_unique<Context>(*this)) {
  // Dark from the first frame: App runs in dark mode only.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x09, 0x09, 0x0b));
  palette.setColor(QPalette::WindowText, QColor(0xfa, 0xfa, 0xfa));
  setPalette(palette);
  setAutoFillBackground(true);
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  try {
    app_ = AppLibrary::load(project_.appLibraryPath());
  } catch (const std::exception& e) {
    fail(QString::fromStdString(e.what()));
    return;
  }
  QMetaObject::invokeMethod(this, [this] { runApp(); }, Qt::QueuedConnection);
}

EngineView::~EngineView() {
  // App's views go first: their teardown may still use channels and plugins.
  const auto children = findChildren<QObject*>(Qt::FindDirectChildrenOnly);
  for (QObject* child : children) {
    if (child != layout()) delete child;
  }
  // The window closes after the loop has ended. What the views completed as
  // they went (a connection's close, a stream's end) resumes App's tasks
  // through calls queued on the application; delivered here, while App and
  // the plugins are still there, the tasks finish and free what they hold.
  // Only those calls: other objects' events are not for a window that goes.
  if (auto* app = QCoreApplication::instance()) {
    for (int round = 0; round < kEngineViewTeardownRounds; ++round) {
      QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    }
  }
  registrars_.clear();
}

void EngineView::runApp() {
  try {
    app_->run(*context_);
    appRunning_ = true;
  } catch (const std::exception& e) {
    fail(QString::fromStdString(e.what()));
  }
}

void EngineView::fail(const QString& reason) {
  failure_ = reason;
  logger().warning(reason.toStdString());
  auto* label = new QLabel(reason, this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout()->addWidget(label);
}

PluginRegistrar& EngineView::registrarForPlugin(const QString& pluginName) {
  if (auto* existing = lookUpRegistrar(pluginName)) return *existing;
  registrars_.emplace_back(pluginName, std::make_unique<Registrar>(*this));
  return *registrars_.back().second;
}

PluginRegistrar* EngineView::lookUpRegistrar(const QString& pluginName) const {
  for (const auto& [name, registrar] : registrars_) {
    if (name == pluginName) return registrar.get();
  }
  return nullptr;
}

QStringList EngineView::pluginNames() const {
  QStringList names;
  for (const auto& entry : registrars_) names.append(entry.first);
  return names;
}

}  // namespace tandrel::engine
