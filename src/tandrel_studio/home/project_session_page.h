#pragma once

// ProjectSessionPage: one session of a project, live or past: its title and
// liveness, its participants, and the logs, traces and metrics the platform
// stored for it, turned once per load into the OpenTelemetry records the
// live viewers show. A live session can be stopped (after asking), its room
// or agent opened, and the current view's raw rows downloaded as JSON.

#include "devtools/log_level_filter.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/home/session_telemetry.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandrel::devtools {
class LiveTraceViewer;
}

namespace tandrel::studio {

class ChoiceTabs;
class SearchableSelect;
class SessionLogViewer;

// The title of a session record: "Session loading..." while none is there;
// with a target "Session started <time ago> in <target>" (or the target
// alone without "created_at"); else "Session " and the short id.
[[nodiscard]] QString sessionTitle(const std::optional<Json>& session, const QString& sessionId);
// The agent's name (or room's) for an agent's session, the room's otherwise.
[[nodiscard]] std::optional<QString> sessionRecordTarget(const Json& session);
[[nodiscard]] bool isAgentSession(const Json& session);

class ProjectSessionPage final : public QWidget {
public:
  ProjectSessionPage(Tandrel client, QString projectId, QString sessionId, QWidget* parent = nullptr);
  ~ProjectSessionPage() override;

  [[nodiscard]] const QString& projectId() const { return projectId_; }
  [[nodiscard]] const QString& sessionId() const { return sessionId_; }
  [[nodiscard]] ProjectSessionView view() const { return view_; }
  void setView(ProjectSessionView view);
  [[nodiscard]] devtools::LogLevelFilter levelFilter() const { return level_; }
  [[nodiscard]] QString filterText() const;
  [[nodiscard]] QLabel* title() const { return title_; }
  [[nodiscard]] ChoiceTabs* viewTabs() const { return tabs_; }
  [[nodiscard]] QPushButton* downloadButton() const { return download_; }
  [[nodiscard]] QPushButton* refreshButton() const { return refresh_; }
  [[nodiscard]] QLineEdit* filterField() const { return filter_; }
  [[nodiscard]] SearchableSelect* levelSelect() const { return levelSelect_; }
  [[nodiscard]] QWidget* body() const { return body_; }
  [[nodiscard]] QWidget* header() const { return header_; }
  [[nodiscard]] bool isStopping() const { return stopping_; }
  // The current view's raw rows; none while loading or failed.
  [[nodiscard]] const std::vector<Json>* currentRawJsonData() const;
  [[nodiscard]] QString downloadFileName(ProjectSessionView view) const;

private:
  void refreshTelemetry();
  void downloadCurrentRawJson();
  void stop();
  void rebuildHeader();
  void rebuildToolbar();
  void rebuildBody();
  void convert(ProjectSessionView view);
  void takeBackLogLines();
  [[nodiscard]] const ConvertedTelemetry* converted(ProjectSessionView view) const;
  [[nodiscard]] devtools::LiveTraceViewer* shownTraceViewer() const;
  [[nodiscard]] Resource<std::vector<Json>>& rowsOf(ProjectSessionView view) const;
  [[nodiscard]] QWidget* unavailableView(const QString& title, const QString& message, ProjectSessionView retry);

  Tandrel client_;
  Tandrel stopClient_;
  QString projectId_;
  QString sessionId_;
  std::unique_ptr<Resource<std::vector<Json>>> allEvents_;
  std::unique_ptr<Resource<std::vector<Json>>> spans_;
  std::unique_ptr<Resource<std::vector<Json>>> metrics_;
  std::unique_ptr<Resource<Json>> project_;
  std::unique_ptr<Resource<Json>> session_;
  std::unique_ptr<Resource<std::map<std::string, double>>> participantCounts_;
  std::unique_ptr<Resource<Json>> pricing_;
  std::vector<Subscription> listening_;
  // Traces and metrics as the events their viewers read.
  std::map<ProjectSessionView, std::shared_ptr<const ConvertedTelemetry>> converted_;
  // The logs as the log viewer's records: here while no viewer holds them,
  // else held by the shown viewer until the body changes; none before the
  // first conversion.
  std::optional<devtools::LiveLogRecords> logLines_;
  QPointer<SessionLogViewer> logViewer_;
  std::size_t skippedLogRows_ = 0;
  bool stopping_ = false;
  ProjectSessionView view_ = ProjectSessionView::logs;
  QString logsFilter_;
  QString tracesFilter_;
  devtools::LogLevelFilter level_ = devtools::LogLevelFilter::all;
  std::uint64_t bodyKey_ = 0;

  QWidget* header_;
  QHBoxLayout* headerRow_;
  QLabel* title_ = nullptr;
  ChoiceTabs* tabs_;
  QPushButton* refresh_;
  QPushButton* download_;
  QLineEdit* filter_;
  QWidget* levelBox_;
  SearchableSelect* levelSelect_;
  QVBoxLayout* bodyLayout_;
  QPointer<QWidget> body_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
