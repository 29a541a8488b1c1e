#pragma once

// ProjectIntegrations: the "integrations" tab. The providers the project's
// rooms use in place of the platform's own (OpenAI, Anthropic), where their
// telemetry goes, and, where the project supports it, an external room
// admission controller, all kept in the project settings file. The form
// shows once the file has been read (a missing file reads as empty; any
// other failure shows its text and no form, so nothing is overwritten).
// "Save" downloads the file again, applies the form to that fresh copy and
// uploads it; a failure stays on the page with the typed values.

#include "async/future.h"
#include "components/forms/controlled_form.h"
#include "core/json.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class FormFailureAlert;

class ProjectIntegrations final : public QWidget {
public:
  ProjectIntegrations(Tandrel client, QString projectId, QWidget* parent = nullptr);
  ~ProjectIntegrations() override;

  [[nodiscard]] Resource<Json>& settings() { return *settings_; }
  // The settings as last read or saved; none before the first read.
  [[nodiscard]] const std::optional<Json>& current() const { return current_; }
  [[nodiscard]] ControlledForm* form() const { return form_; }
  [[nodiscard]] QPushButton* saveButton() const { return save_; }
  [[nodiscard]] bool isSaving() const { return saving_; }

  // The file's settings object; a missing file reads as {}.
  static async::Future<Json> load(const Tandrel& client, const std::string& projectId);

private:
  void rebuild();
  [[nodiscard]] QWidget* buildForm(const Json& settings);
  async::Task<void> save();

  Tandrel client_;
  QString projectId_;
  std::unique_ptr<Resource<Json>> settings_;
  std::optional<Json> current_;
  bool admissionShown_ = false;
  bool saving_ = false;
  QVBoxLayout* layout_;
  QPointer<QWidget> shown_;
  QPointer<ControlledForm> form_;
  QPointer<FormFailureAlert> alert_;
  QPointer<QPushButton> save_;
  Subscription listening_;
};

}  // namespace tandrel::studio
