#pragma once

// StudioRoot: the root view that start-up shows. It sets the theme, builds
// the route table and the path router (starting at "/") once, and frames
// every page in the update scope.

#include <QWidget>

namespace tandrel::studio {

class PathRouter;
class StudioUpdateScope;

class StudioRoot final : public QWidget {
public:
  explicit StudioRoot(QWidget* parent = nullptr);

  [[nodiscard]] PathRouter& router() const { return *router_; }
  [[nodiscard]] StudioUpdateScope& updateScope() const { return *updateScope_; }

private:
  PathRouter* router_;
  StudioUpdateScope* updateScope_;
};

}  // namespace tandrel::studio
