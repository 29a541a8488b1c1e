#pragma once

// StudioRoot: the root view that start-up shows. It sets the theme, builds
// the route table and the path router (starting at "/") once, and frames
// every page in the update scope: the process's desktop update controller,
// reachable from every page, with its banner above them. Its checks start
// with the root and stop when it goes.

#include <QWidget>

#include <memory>

namespace tandrel::studio {

class DesktopUpdateController;
class PathRouter;
class StudioUpdateScope;

class StudioRoot final : public QWidget {
public:
  explicit StudioRoot(QWidget* parent = nullptr);
  ~StudioRoot() override;

  [[nodiscard]] PathRouter& router() const { return *router_; }
  [[nodiscard]] StudioUpdateScope& updateScope() const { return *updateScope_; }
  [[nodiscard]] DesktopUpdateController& desktopUpdates() const { return *updates_; }

private:
  PathRouter* router_;
  StudioUpdateScope* updateScope_;
  std::shared_ptr<DesktopUpdateController> updates_;
};

}  // namespace tandrel::studio
