#pragma once

// The project switcher: lists the user's projects ("Missing Project" for one
// without a name) and returns the one to switch to, or a request for a new
// project. The current project's row is marked and does nothing.

#include "async/future.h"
#include "core/json.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tandrel::studio {

class ElidedLabel;

// One project row: its name, bold when it is the current project or under
// the pointer, with a check at the right for the current one.
class ProjectListItem final : public QWidget {
public:
  ProjectListItem(QString name, bool current, std::function<void()> onTap, QWidget* parent = nullptr);
  [[nodiscard]] bool isCurrent() const { return current_; }
  [[nodiscard]] bool isHovered() const { return hovered_; }
  [[nodiscard]] QString name() const;
  [[nodiscard]] bool isBold() const;

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void updateWeight();

  ElidedLabel* name_;
  bool current_;
  bool hovered_ = false;
  std::function<void()> onTap_;
};

// Opens the switcher ("Switch Project") over `context`'s window; once it has
// closed, calls `onSwitchProject` with the chosen project, or `onNewProject`,
// or nothing when it was dismissed, and then completes.
async::Future<void> showSwitchProjectDialog(QWidget* context, const QString& currentProjectId,
                                            std::function<void()> onNewProject,
                                            std::function<void(const Json& project)> onSwitchProject,
                                            std::vector<Json> projects);

}  // namespace tandrel::studio
