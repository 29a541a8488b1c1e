#pragma once

// The dialog that runs one tool of a toolkit in the room: a single JSON
// request typed into a code editor, or a streamed session of input lines
// while the tool's output arrives, everything logged in order. One dialog
// runs one call; closing it ends the tool's input and stops listening.

#include "async/future.h"
#include "async/stream.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/toolkit_description.h"
#include "tandrel_studio/rooms/tools/tool_activity_log.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class CodeEditor;
class CodeLineEditingController;

// The dialog's content: its state and the three layouts it shows (the tabs
// before a call, the two columns, the stream log).
class ToolInvocationView final : public QWidget {
public:
  ToolInvocationView(RoomClient& client, ToolkitDescription toolkit, ToolDescription tool, QWidget* parent = nullptr);
  ~ToolInvocationView() override;

  // `mode` "request" or "stream".
  async::Task<void> beginInvocation(QString mode);
  void sendLiveStreamLine();
  void sendChunkToActiveStream(const ContentPtr& chunk);
  void closeActiveInput();
  void resetActiveStreams();
  void announceStreamClosed();
  async::Task<void> saveResultFile();

  [[nodiscard]] const QStringList& modes() const { return modes_; }
  // The tab shown before a call ("unsupported" when none is offered).
  [[nodiscard]] QString selectedTab() const;
  void selectTab(const QString& mode);
  [[nodiscard]] bool isStarted() const { return started_; }
  [[nodiscard]] bool isRunning() const { return running_; }
  [[nodiscard]] bool isFinished() const { return finished_; }
  [[nodiscard]] bool isInputClosed() const { return inputClosed_; }
  // 1: the tabs, 2: the two columns, 3: the stream log.
  [[nodiscard]] int layoutNumber() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] const ToolActivityModel& log() const { return log_; }
  [[nodiscard]] const ContentPtr& result() const { return result_; }
  [[nodiscard]] CodeLineEditingController& requestEditor() const { return *requestController_; }
  [[nodiscard]] QLineEdit* lineField() const { return lineField_; }
  [[nodiscard]] QLineEdit* savePathField() const { return savePathField_; }

private:
  void appendEntry(const QString& text, _ToolActivityKind kind);
  void failCall(std::exception_ptr error);
  void rebuild();
  void refresh();
  QWidget* buildTabs();
  QWidget* buildColumns();
  QWidget* buildStreamLog();
  QWidget* buildLineRow(bool withEnd);
  QWidget* buildActivity(bool reverseFeed);
  CodeEditor* buildEditor(CodeLineEditingController& controller, bool readOnly);
  void adopt(QWidget* persistent);

  RoomClient& client_;
  ToolkitDescription toolkit_;
  ToolDescription tool_;
  bool supportsRequest_;
  bool supportsStream_;
  bool hasSchema_;
  QStringList modes_;
  QString selectedTab_;
  std::unique_ptr<CodeLineEditingController> requestController_;
  std::unique_ptr<CodeLineEditingController> schemaController_;
  bool started_ = false;
  bool running_ = false;
  bool finished_ = false;
  std::optional<QString> activeMode_;
  bool streamOutput_ = false;
  bool inputClosed_ = true;
  bool closeAnnounced_ = false;
  std::optional<QString> statusMessage_;
  std::exception_ptr callError_;
  std::optional<QString> chunkError_;
  std::optional<QString> saveError_;
  ToolActivityModel log_;
  ContentPtr result_;
  std::shared_ptr<async::StreamController<ContentPtr>> inputStream_;
  async::StreamSubscription outputSubscription_;

  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  int contentLayout_ = 0;
  QLineEdit* lineField_;
  QLineEdit* savePathField_;
  QLabel* status_;
  QPointer<QWidget> saveRow_;
  QPointer<QLabel> emptyLog_;
  std::vector<QPointer<QWidget>> streamControls_;
  std::vector<QPointer<CodeEditor>> editors_;
};

// Shows the dialog titled `title` over `context`; completes when it closed.
async::Future<void> _showJSONDialog(QWidget* context, RoomClient& client, const ToolkitDescription& toolkit,
                                    const ToolDescription& tool, const QString& title);

// The dialog for `tool` of `toolkit`, titled "toolkit/tool"; a room error
// while showing it opens "Error invoking tool" while `context` is shown.
async::Future<void> invokeTool(QWidget* context, RoomClient& client, const ToolDescription& tool,
                               const ToolkitDescription& toolkit);

}  // namespace tandrel::studio
