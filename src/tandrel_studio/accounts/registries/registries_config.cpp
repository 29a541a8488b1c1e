/*
 * Lists a project's image repositories and keeps deleted ones out of sight without a new request
 * for each delete. A delete records the repository's id in `removed_` with a running number, and
 * the page's rows and total are filtered through that map whenever they are worked out. Each load
 * remembers the number reached when it was asked, and its reply clears the records it already
 * covers. Creating and editing simply reload the page after a save.
 */
#include "tandrel_studio/accounts/registries/registries_config.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/registries/repository_details_sheet.h"
#include "tandrel_studio/accounts/registries/repository_dialogs.h"
#include "tandrel_studio/accounts/registries/repository_rules.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr char32_t kRegistriesOpenIcon = 58420;  // panel-right-open

StudioListColumn<ProjectRepository> registriesTextColumn(const QString& header,
                                                         std::function<QString(const ProjectRepository&)> text,
                                                         std::optional<double> width, bool tooltip = false) {
  StudioListColumn<ProjectRepository> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text), tooltip](QWidget*, const ProjectRepository& repository) {
    auto* label = new ElidedLabel(text(repository));
    // The label may cut the text short, so the tooltip carries all of it.
    if (tooltip) label->setToolTip(label->fullText());
    return label;
  };
  if (width) {
    column.width = [pixels = *width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
      return StudioListExtent::fixed(pixels);
    };
  }
  return column;
}

}  // namespace

RegistriesConfig::RegistriesConfig(Tandrel client, QString projectId, QString projectKey, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), projectKey_(std::move(projectKey)) {
  setObjectName(QStringLiteral("RegistriesConfig"));
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Repository"), this);
  setButtonVariant(new_, "secondary");
  connect(new_, &QPushButton::clicked, this, [this] {
    showNewRepositoryDialog(this, client_, projectId_).then(this, [this](bool saved) {
      if (saved) page_->reload();
    });
  });
  Page::Spec spec;
  spec.load = [this](long long offset, int count, const QString&) {
    // Taken when the request starts, not when the reply comes. Say A was deleted as number 1, the
    // list is asked for, and B is deleted as number 2 before the reply: 1 <= 1 drops A's record,
    // while B's stays, because that reply may still contain B.
    const std::uint64_t askedAfter = removals_;
    QPointer<RegistriesConfig> self(this);
    return client_.listRepositoriesPage(projectId_.toStdString(), count, offset)
        .then([self, askedAfter](const TandrelRepositoriesPage& page) {
          // The widget may be destroyed before the reply arrives, hence the guarded pointer. The
          // records are cleared before the page is passed on, so its rows are filtered by the
          // updated map.
          if (self) std::erase_if(self->removed_, [askedAfter](const auto& entry) { return entry.second <= askedAfter; });
          return page;
        });
  };
  spec.rows = [this](const TandrelRepositoriesPage& page) { return rowsOf(page); };
  spec.total = [this](const TandrelRepositoriesPage& page) {
    // The server's total still counts the recorded deletes: 41 with one record shows 40. The lower
    // bound keeps the total from going negative.
    return std::max<long long>(0, (long long)page.total - (long long)removed_.size());
  };
  spec.emptyText = QStringLiteral("No repositories found");
  spec.actions = {new_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const ProjectRepository& repository) { openDetails(repository); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The page was created without a parent and is not put into the layout here, so it is parented
  // by hand to be owned and then hidden. It has to exist even so, since page() and the button's
  // handler use it.
  if (projectKey_.trimmed().isEmpty()) {
    page_->setParent(this);
    page_->hide();
    missingKey_ = new Alert(Alert::Variant::destructive,
                            QStringLiteral("This project does not have a project key yet. Refresh after the project "
                                           "key migration completes."));
    missingKey_->setTitle(QStringLiteral("Missing Project Key"));
    layout->addWidget(missingKey_, 0, Qt::AlignTop);
    layout->addStretch(1);
    return;
  }
  layout->addWidget(page_);
}

// Filters by id at each call, so a rebuild after a delete drops the row from the page already
// loaded.
std::vector<ProjectRepository> RegistriesConfig::rowsOf(const TandrelRepositoriesPage& page) const {
  std::vector<ProjectRepository> rows;
  rows.reserve(page.repositories.size());
  for (const auto& repository : page.repositories) {
    if (!removed_.contains(repository.id)) rows.push_back(repository);
  }
  return rows;
}

std::vector<ProjectRepository> RegistriesConfig::shownRepositories() const {
  const auto& page = page_->state().listing().value();
  // Before a first page has arrived there is no value, and the result is empty.
  return page ? rowsOf(*page) : std::vector<ProjectRepository>{};
}

QString RegistriesConfig::referenceOf(const ProjectRepository& repository) const {
  return QString::fromStdString(repositoryRef(projectKey_.toStdString(), repository.name));
}

std::vector<StudioListColumn<ProjectRepository>> RegistriesConfig::columns() {
  return {registriesTextColumn(
              QStringLiteral("Repository"),
              [](const ProjectRepository& repository) { return QString::fromStdString(repository.name); }, 220),
          registriesTextColumn(QStringLiteral("Description"),
                               [](const ProjectRepository& repository) {
                                 // The dash marks a repository without a description; this column
                                 // has no fixed width, unlike the others.
                                 return repository.description.empty() ? QStringLiteral("—")
                                                                       : QString::fromStdString(repository.description);
                               },
                               std::nullopt),
          registriesTextColumn(
              QStringLiteral("Reference"), [this](const ProjectRepository& repository) { return referenceOf(repository); },
              340, true),
          rowMenuColumn<ProjectRepository>(
              [this](QWidget*, const ProjectRepository& repository) -> QWidget* {
                // Each action holds its own copy of the repository, since the reference is only
                // good while the cell is built.
                return adminRowMenu(
                    {MenuItem::action(QStringLiteral("Open"), kRegistriesOpenIcon,
                                      [this, repository] { openDetails(repository); }),
                     MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, repository] { edit(repository); }),
                     removalMenuItem(QStringLiteral("Delete"), [this, repository] { remove(repository); })});
              },
              64)};
}

void RegistriesConfig::openDetails(const ProjectRepository& repository) {
  // Nothing is awaited here, so closing the sheet does not reload the list.
  openRepositoryDetailsSheet(this, client_, projectId_, projectKey_, repository);
}

void RegistriesConfig::edit(const ProjectRepository& repository) {
  showEditRepositoryDialog(this, client_, projectId_, repository).then(this, [this](bool saved) {
    if (saved) page_->reload();
  });
}

// The id is copied into the callback because the answer comes after this method has returned.
void RegistriesConfig::remove(const ProjectRepository& repository) {
  confirmDeleteRepository(this, client_, projectId_, projectKey_, repository)
      .then(this, [this, id = repository.id](bool deleted) {
        if (!deleted) return;
        // Counted up before it is stored, so the first delete gets 1 and a load asked for earlier,
        // holding 0, cannot clear it. The record must be in place before the rebuild, which reads
        // it through rowsOf.
        removed_[id] = ++removals_;
        page_->rebuild();
        // An emptied page may have more repositories behind it, so it is fetched again. That load
        // starts after this delete, and its reply clears the record.
        if (shownRepositories().empty()) page_->reload();
      });
}

}  // namespace tandrel::studio
