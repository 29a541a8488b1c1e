#pragma once

// RegistriesConfig: the "registry" tab. The project's image repositories a
// page at a time: "Repository", "Description", "Reference" (the repository's
// full reference, also as tooltip) and a row menu with "Open", "Edit" and
// "Delete". A row or "Open" opens the repository's details sheet; "New
// Repository" and "Edit" reload the page after a save. A delete takes the
// row out of the page shown and the total down by one, and reloads only
// when that emptied the page. Without a project key the page shows only the
// "Missing Project Key" alert (the list is still asked for).

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

class QPushButton;

namespace tandrel::studio {

class Alert;

class RegistriesConfig final : public QWidget {
public:
  using Page = AdminListPage<TandrelRepositoriesPage, ProjectRepository>;

  RegistriesConfig(Tandrel client, QString projectId, QString projectKey, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newButton() const { return new_; }
  // The alert shown in place of the list; null when the project has a key.
  [[nodiscard]] Alert* missingKeyAlert() const { return missingKey_; }
  // The repositories shown now (the page's, less those deleted since it was read).
  [[nodiscard]] std::vector<ProjectRepository> shownRepositories() const;

  void openDetails(const ProjectRepository& repository);
  void edit(const ProjectRepository& repository);
  void remove(const ProjectRepository& repository);

private:
  [[nodiscard]] std::vector<StudioListColumn<ProjectRepository>> columns();
  [[nodiscard]] std::vector<ProjectRepository> rowsOf(const TandrelRepositoriesPage& page) const;
  [[nodiscard]] QString referenceOf(const ProjectRepository& repository) const;

  Tandrel client_;
  QString projectId_;
  QString projectKey_;
  QPushButton* new_;
  Page* page_;
  Alert* missingKey_ = nullptr;
  // Repositories deleted from the page shown, by id, with the count of
  // deletes at that moment: a listing asked for later no longer has them.
  std::map<std::string, std::uint64_t> removed_;
  std::uint64_t removals_ = 0;
};

}  // namespace tandrel::studio
