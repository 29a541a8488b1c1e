#pragma once

// "Dataset Branches": a right-side sheet over the branches of one dataset
// namespace. It lists them with their origin and age, makes one the
// opener's branch ("Use"; the sheet stays open), creates a branch from
// another ("Create Branch") and deletes any but "main" after asking. The
// chosen branch reaches the opener through the selection callback (none:
// main). A failed delete is a destructive toast; the list and the choice
// stay as they were.

#include "async/future.h"
#include "core/subscription.h"
#include "session/resource.h"
#include "tandrel/datasets/datasets_client.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DatasetsBranchesSheet final : public QWidget {
public:
  using BranchesResource = Resource<std::vector<TableBranch>>;
  using OnSelected = std::function<void(const std::optional<std::string>& branch)>;

  DatasetsBranchesSheet(RoomClient& room, DatasetNamespace namespacePath, std::optional<std::string> currentBranch,
                        OnSelected onSelected, QWidget* parent = nullptr);
  ~DatasetsBranchesSheet() override;

  [[nodiscard]] BranchesResource& branchesResource() { return *branches_; }
  // None for main.
  [[nodiscard]] const std::optional<std::string>& selectedBranch() const { return selected_; }
  [[nodiscard]] QString currentBranchName() const;
  [[nodiscard]] QPushButton* createButton() const { return create_; }
  [[nodiscard]] QLabel* currentLabel() const { return current_; }
  [[nodiscard]] QWidget* listView() const { return list_; }
  // A ready list's entry of `branch`, or null.
  [[nodiscard]] QWidget* entryOf(const std::string& branch) const;

  void useBranch(const std::string& branch);
  void deleteBranch(const std::string& branch);
  // The source choices of the create dialog: the listed names, then the
  // current branch when it is not among them.
  [[nodiscard]] std::vector<std::string> sourceChoices() const;
  async::Future<void> showCreateBranchDialog();

private:
  void select(std::optional<std::string> branch);
  void showBranches();

  RoomClient& room_;
  DatasetNamespace namespacePath_;
  std::optional<std::string> selected_;
  OnSelected onSelected_;
  std::unique_ptr<BranchesResource> branches_;
  Subscription branchesChanged_;
  QPushButton* create_;
  QLabel* current_;
  QVBoxLayout* column_;
  QPointer<QWidget> list_;
  std::vector<std::pair<std::string, QPointer<QWidget>>> entries_;
};

// The origin and age line of an entry: "root branch" or "from dev @ v3",
// " • ", and the age ("created time unavailable" without a date).
[[nodiscard]] QString branchOriginText(const TableBranch& branch);

// Shows the sheet over `context`'s window; completes when it closes.
async::Future<void> openBranchManager(QWidget* context, RoomClient& room, DatasetNamespace namespacePath,
                                      std::optional<std::string> currentBranch,
                                      DatasetsBranchesSheet::OnSelected onSelected);

}  // namespace tandrel::studio
