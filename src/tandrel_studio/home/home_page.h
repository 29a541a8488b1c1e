#pragma once

// The page at "/": it never shows a project itself but decides where the
// user lands. A stored "last_project_id" is followed at once; otherwise the
// first project the server lists; an account without projects sees the
// welcome card with the new-project form, which lists again once a project
// is made. Landing on the first project does not store it: only a switch on
// the project page does.

#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel::studio {

// Where the landing goes: the stored project, else the first listed one;
// none while the list is needed and not there, or empty.
[[nodiscard]] std::optional<QString> landingProject(const std::optional<std::string>& lastProjectId,
                                                    const std::optional<std::vector<Json>>& projects);

class HomeProjectsList final : public QWidget {
public:
  explicit HomeProjectsList(Tandrel client, QWidget* parent = nullptr);
  ~HomeProjectsList() override;

  // Lists the projects again.
  void getProjects();
  [[nodiscard]] QWidget* content() const { return content_; }

private:
  void rebuild();
  void landOn(const QString& projectId);

  Tandrel client_;
  std::unique_ptr<Resource<std::vector<Json>>> projects_;
  Subscription listening_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
};

class HomePage final : public QWidget {
public:
  explicit HomePage(Tandrel client, QWidget* parent = nullptr);
  [[nodiscard]] HomeProjectsList* list() const { return list_; }

private:
  HomeProjectsList* list_;
};

// The welcome card: "Welcome to Tandrel" with the new-project form, centred
// in a scrollable area.
[[nodiscard]] QWidget* welcomeCard(Tandrel client, std::function<void(const QString&)> onCreated);

}  // namespace tandrel::studio
