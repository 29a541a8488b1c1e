#pragma once

// The form that creates a project ("Project Name", "Create") and the dialog
// around it. The form only creates: whoever shows it decides what follows
// through `onCreated`, which receives the new project's "id". While the
// request runs the form is locked and "Create" shows a spinner; after a
// success it stays so until its owner replaces it. A refusal is logged and
// shown under the form, which is usable again with the typed name kept.

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tandrel::studio {

class ControlledForm;
class FormFailureLine;

class NewProjectForm final : public QWidget {
public:
  NewProjectForm(Tandrel client, std::function<void(const QString& projectId)> onCreated,
                 QWidget* parent = nullptr);

  [[nodiscard]] QPushButton* createButton() const { return create_; }
  [[nodiscard]] bool isCreating() const { return creating_; }
  [[nodiscard]] FormFailureLine* failureLine() const { return failure_; }

private:
  void create();
  void setCreating(bool creating);

  Tandrel client_;
  std::function<void(const QString&)> onCreated_;
  ControlledForm* form_;
  QPushButton* create_;
  FormFailureLine* failure_;
  bool creating_ = false;
};

// "New Project" ("Each project has its own members and billing") around the
// form; a created project is opened at "/projects/" + its id. The dialog does
// not close itself: the navigation replaces the page that opened it.
async::Future<QVariant> showNewProjectDialog(QWidget* context, Tandrel client);

}  // namespace tandrel::studio
