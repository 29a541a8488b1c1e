#pragma once

// ProjectHomePage: the page of one project at "/projects/{project_id}" and
// "/projects/{project_id}/{tab}". Left, the project selector and the
// navigation items the user's role shows; right, the tab's title over its
// page; above, the out-of-credits notice; top right, the account menu. Each
// navigation of the same project hands the page a fresh client and it asks
// for the project list, status and role again, showing the previous answers
// meanwhile.

#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

class ElidedLabel;
class MainMenu;
struct ProjectTab;

// One navigation item: a full-width flat button 40 high with a 16 px icon
// and its text on one line, cut with an ellipsis.
class ProjectNavItem final : public QPushButton {
public:
  ProjectNavItem(char32_t icon, const QString& text, bool selected, QWidget* parent = nullptr);
  [[nodiscard]] QString itemText() const;
  [[nodiscard]] bool isSelected() const { return selected_; }
  [[nodiscard]] ElidedLabel* label() const { return label_; }

private:
  ElidedLabel* label_;
  bool selected_;
};

class ProjectHomePage final : public QWidget {
public:
  ProjectHomePage(Tandrel client, QString projectId, std::optional<QString> tab, QWidget* parent = nullptr);
  ~ProjectHomePage() override;

  // The route's rebuild for a new path of the same project, with a fresh client.
  void updateParameters(Tandrel client, QString projectId, std::optional<QString> tab);

  [[nodiscard]] const QString& projectId() const { return projectId_; }
  [[nodiscard]] const QString& currentTab() const { return tab_; }
  [[nodiscard]] std::vector<ProjectNavItem*> navigationItems() const;
  [[nodiscard]] ProjectNavItem* navigationItem(const QString& text) const;
  [[nodiscard]] QPushButton* projectSelector() const { return selector_; }
  [[nodiscard]] QWidget* outOfCreditsNotice() const { return notice_; }
  [[nodiscard]] MainMenu* mainMenu() const { return menu_; }
  // The current tab's page (inside the title's layout), or the "Invalid tab" text.
  [[nodiscard]] QWidget* tabPage() const { return tabPage_; }
  [[nodiscard]] QSplitter* panels() const { return splitter_; }

  // The shares of the navigation panel: 0.2 at first, within 0.14 to 0.3.
  static constexpr double kNavShare = 0.2;
  static constexpr double kNavMinShare = 0.14;
  static constexpr double kNavMaxShare = 0.3;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void loadProject();
  void loadStatusAndRole();
  void switchProject(const QString& id);
  void openProjectSwitcher();
  void openNewProjectDialog();
  void rebuild();
  void rebuildMain(const Json& project);
  void rebuildNavigation(const Json& project);
  void rebuildContent(const Json& project);
  void rebuildMenu(const Json* project);
  void placeMenu();
  [[nodiscard]] std::optional<ProjectRoleInfo> roleInfo() const;
  [[nodiscard]] const Json* currentProject() const;

  Tandrel client_;
  QString projectId_;
  QString tab_;
  std::unique_ptr<Resource<std::vector<Json>>> projects_;
  std::unique_ptr<Resource<bool>> status_;
  std::unique_ptr<Resource<ProjectRoleInfo>> role_;
  std::vector<Subscription> listening_;

  QVBoxLayout* layout_;
  QPointer<QWidget> body_;        // the loader, the not-found view or the main view
  QPointer<QWidget> main_;
  QPointer<QWidget> notice_;
  QPointer<QSplitter> splitter_;
  QPointer<QVBoxLayout> navLayout_;
  QPointer<QPushButton> selector_;
  QPointer<QVBoxLayout> contentLayout_;
  QPointer<QWidget> content_;
  QPointer<QWidget> tabPage_;
  QString contentKey_;
  QString navKey_;
  QPointer<MainMenu> menu_;
  QString menuKey_;
};

}  // namespace tandrel::studio
