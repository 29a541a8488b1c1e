// The probe App. Its report (JSON, to $TANDREL_PROBE_REPORT): the window's
// frame when App starts, the audio functions it could not find, the first
// decoded frames count of a small WAV through the engine, and the answers of
// the updater and package-information channels. With $TANDREL_PROBE_FRAME
// ("x,y,w,h") it moves the window there before closing it. Once the window
// has gone, a task that waited for one of App's views to be deleted adds
// "teardown": "finished" to the report.

#include "async/future.h"
#include "core/json.h"
#include "engine/app_binding.h"
#include "engine/audio_engine_binding.h"
#include "engine/method_channel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QWidget>

#include <cstring>
#include <memory>

namespace {

using tandrel::Json;
namespace engine = tandrel::engine;
namespace async = tandrel::async;

QByteArray tinyWav() {
  // 100 frames of 16-bit mono silence at 8000 Hz.
  QByteArray wav("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\xc8\0\0\0", 44);
  wav.append(QByteArray(200, '\0'));
  return wav;
}

Json audioReport() {
  const auto binding = engine::AudioEngineBinding::lookUp();
  Json report = {{"missing", binding.missing()}};
  if (!binding.isComplete()) return report;
  const auto& f = binding.functions();
  report["init"] = f.init(0, 0, 0);
  const QByteArray wav = tinyWav();
  float* samples = nullptr;
  uint64_t frames = 0;
  uint32_t channels = 0;
  uint32_t rate = 0;
  report["read"] = f.readSamplesFromMemory(reinterpret_cast<const uint8_t*>(wav.constData()),
                                           static_cast<size_t>(wav.size()), &samples, &frames, &channels, &rate);
  report["frames"] = frames;
  f.free(samples);
  return report;
}

async::Future<Json> answerOf(const char* channel, const char* method, Json arguments) {
  return engine::MethodChannel(channel).invokeMethod(method, std::move(arguments)).catchError([](std::exception_ptr e) {
    if (const auto* p = tandrel::errorAs<engine::PlatformException>(e)) return Json({{"error", p->code()}});
    return Json({{"error", tandrel::describeError(e)}});
  });
}

Json updateCheck() { return {{"updateUrl", "https://updates.example/appcast.xml"}, {"channel", nullptr}}; }

Json frameOf(const QWidget* window) {
  const QRect frame = window->geometry();
  return Json::array({frame.x(), frame.y(), frame.width(), frame.height()});
}

Json& report() {
  static Json r = Json::object();
  return r;
}

void writeReport() {
  QFile out(qEnvironmentVariable("TANDREL_PROBE_REPORT"));
  if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::fromStdString(tandrel::json::dump(report())));
}

// A view whose deletion completes what a task waits for, as the room
// client's connections end when their views go.
class ProbeClosingView final : public QWidget {
public:
  explicit ProbeClosingView(QWidget* parent) : QWidget(parent) {}
  ~ProbeClosingView() override { closed_.tryComplete(); }
  [[nodiscard]] async::Future<void> closed() const { return closed_.future(); }

private:
  async::Completer<void> closed_;
};

// A call queued on the application object, as the loop's own steps are.
async::Future<void> probeQueuedCall() {
  auto done = std::make_shared<async::Completer<void>>();
  QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done->complete(); }, Qt::QueuedConnection);
  return done->future();
}

// Resumes only after the window has closed and the loop has ended: its
// steps then run only if the engine delivers them, else its frame is left
// behind at exit.
async::Task<void> probeTeardown(async::Future<void> viewsGone) {
  co_await viewsGone;
  co_await probeQueuedCall();
  report()["teardown"] = "finished";
  writeReport();
}

// Starts the teardown task this deep in the stack, as deep as the room
// client's tasks start: the leak check keeps only the innermost frames of an
// allocation and lets go what was allocated under Qt's widgets library
// (tests/lsan.supp), so a task left behind is reported only from down here.
constexpr int kProbeTeardownDepth = 64;
volatile int probeDepthReached = 0;

[[gnu::noinline]] void startProbeTeardown(QWidget* root, int depth) {
  if (depth < kProbeTeardownDepth) {
    startProbeTeardown(root, depth + 1);
    probeDepthReached = depth;  // after the call: not a tail call
    return;
  }
  probeTeardown((new ProbeClosingView(root))->closed()).ignore();
}

async::Task<void> probe(QWidget* window) {
  Json& report = ::report();
  report["frame"] = frameOf(window);
  report["audio"] = audioReport();
  report["updater"] = co_await answerOf("tandrel_desktop_updater", "checkAndDownloadUpdate", updateCheck());
  report["packageInfo"] = co_await answerOf("tandrel/package_info", "getAll", Json());

  writeReport();
  const QStringList move = qEnvironmentVariable("TANDREL_PROBE_FRAME").split(',');
  if (move.size() == 4) window->setGeometry(move[0].toInt(), move[1].toInt(), move[2].toInt(), move[3].toInt());
  window->close();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tandrel_app_main(int abiVersion,
                                                                      engine::AppContext* context) {
  if (abiVersion != engine::kAppAbiVersion || !context) return 1;
  engine::bindApp(context);
  startProbeTeardown(context->rootView(), 0);
  probe(context->rootView()->window()).ignore();
  return 0;
}
