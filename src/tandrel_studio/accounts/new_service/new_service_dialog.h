#pragma once

// NewServiceDialog: the ways to start a service. "From Service YAML" hands
// back a blank specification to edit; "From Template YAML" asks for a
// template in a sheet, "From MCP URL" for a tool server's address, and each
// directory entry is a template already; every template goes on to the
// developer console's configuration dialog, whose "Create Service" creates
// the service in the room (given one) or the project. In its MCP-only form
// it asks for nothing but the address.
//
// The directory: a GET of "/directory" at the root of the API address,
// without credentials, only over https (http only to a loopback host) and
// read only from a 200 answer. Its entries are rendered one by one and show
// as they arrive; one that fails to render is shown disabled with its
// failure. While the directory loads, or after it failed (its failure and
// "Retry"), the three fixed choices stay usable.

#include "tandrel/account/tandrel_client.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel/specs/service_template_spec.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class Dialog;

enum class ServiceType { any, mcp };

// "ServiceType.any", "ServiceType.mcp".
[[nodiscard]] QString serviceTypeText(ServiceType type);
// The type of that text form; any for every other text.
[[nodiscard]] ServiceType serviceTypeFromText(const QString& text);

// A string-keyed map as it is; anything else an empty map.
[[nodiscard]] Json serviceDirectoryMap(const Json& value);

// One template of the directory: its text as the directory gives it, and
// what rendering it gave (none while it renders; the failure when it failed).
struct ServiceDirectoryEntry {
  std::string templateText;
  std::optional<ServiceTemplateSpec> rendered;
  std::exception_ptr failure;

  // The text form of "template" (empty when missing); not yet rendered.
  [[nodiscard]] static ServiceDirectoryEntry fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

struct ServiceDirectoryPage {
  std::vector<ServiceDirectoryEntry> templates;

  // "templates" (missing: none), each item through serviceDirectoryMap.
  [[nodiscard]] static ServiceDirectoryPage fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
};

// "/directory" at the root of `apiUrl` (its path replaced); none when the
// address is not https, or http to a loopback host.
[[nodiscard]] std::optional<QUrl> serviceDirectoryUrl(const QString& apiUrl);

// The directory's entries, not yet rendered. Fails with a PlainException on
// an address that may not be asked, a status other than 200, or a body that
// is no JSON map; with a TransportException when no answer comes.
[[nodiscard]] async::Future<ServiceDirectoryPage> fetchServiceDirectory(const QString& apiUrl);

struct NewServiceDialogParams {
  QString projectId;
  std::optional<QString> roomName;
  // Creates the services from templates.
  Tandrel client{"", ""};
  // Called with every service created here.
  std::function<void(const ServiceSpec& spec)> onCreated;
  ServiceType type = ServiceType::any;
};

// The dialog's body; it closes the dialog that holds it, after leaving
// what it closes with in `result`.
class NewServiceDialog final : public QWidget {
public:
  using Result = std::shared_ptr<std::optional<ServiceSpec>>;

  NewServiceDialog(NewServiceDialogParams params, Result result = nullptr, QWidget* parent = nullptr);
  ~NewServiceDialog() override;

  [[nodiscard]] const NewServiceDialogParams& params() const { return params_; }
  [[nodiscard]] const Result& result() const { return result_; }

  // The main form: the fixed choices and the directory.
  [[nodiscard]] QPushButton* fromServiceYamlButton() const { return fromServiceYaml_; }
  [[nodiscard]] QPushButton* fromTemplateYamlButton() const { return fromTemplateYaml_; }
  [[nodiscard]] QPushButton* fromMcpUrlButton() const { return fromMcpUrl_; }
  // The directory's state: loading (fetching the list), ready (the list
  // arrived; entries may still render), failed.
  enum class DirectoryPhase { loading, ready, failed };
  [[nodiscard]] DirectoryPhase directoryPhase() const { return directoryPhase_; }
  [[nodiscard]] const ServiceDirectoryPage& directory() const { return directory_; }
  // Whether every entry has answered.
  [[nodiscard]] bool directoryComplete() const;
  [[nodiscard]] const std::vector<QPushButton*>& entryButtons() const { return entryButtons_; }
  [[nodiscard]] QPushButton* retryButton() const { return retry_; }
  [[nodiscard]] QString directoryFailureText() const;
  // Fetches the directory again (after a failure).
  void loadDirectory();

  // The MCP-only form.
  [[nodiscard]] QLineEdit* mcpField() const { return mcpField_; }
  [[nodiscard]] QLabel* mcpError() const { return mcpError_; }
  [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
  [[nodiscard]] QPushButton* continueButton() const { return continue_; }
  [[nodiscard]] bool isBusy() const { return busy_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void buildMainForm(QVBoxLayout* column);
  void buildMcpOnlyForm(QVBoxLayout* column);
  void rebuildDirectory();
  void renderEntry(std::size_t index, int generation);
  void setBusy(bool busy);
  void closeWith(std::optional<ServiceSpec> spec);
  [[nodiscard]] bool isShown() const;

  async::Task<void> openTemplateSheet();
  async::Task<void> promptForMcpUrl();
  async::Task<void> submitMcpUrl();
  async::Task<void> chooseEntry(std::size_t index);
  // The configuration dialog over `spec`, creating from `templateText`.
  async::Future<std::optional<ServiceSpec>> showConfigureTemplateDialog(ServiceTemplateSpec spec,
                                                                        std::string templateText);
  async::Future<std::optional<ServiceSpec>> discoverMcpService(std::string address);

  NewServiceDialogParams params_;
  Result result_;
  Tandrel ownClient_;
  bool titled_ = false;
  DirectoryPhase directoryPhase_ = DirectoryPhase::loading;
  std::exception_ptr directoryFailure_;
  ServiceDirectoryPage directory_;
  int directoryGeneration_ = 0;
  QPushButton* fromServiceYaml_ = nullptr;
  QPushButton* fromTemplateYaml_ = nullptr;
  QPushButton* fromMcpUrl_ = nullptr;
  QWidget* directoryBox_ = nullptr;
  QVBoxLayout* directoryLayout_ = nullptr;
  std::vector<QPushButton*> entryButtons_;
  QPointer<QPushButton> retry_;
  QPointer<QLabel> directoryFailureLabel_;
  QLineEdit* mcpField_ = nullptr;
  QLabel* mcpError_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* continue_ = nullptr;
  QWidget* continueSpinner_ = nullptr;
  bool busy_ = false;
};

// Opens the dialog over `context`'s window: "New Service" (or "Add MCP
// Service"); completes with what it closed with.
async::Future<std::optional<ServiceSpec>> showNewServiceDialog(QWidget* context, NewServiceDialogParams params);

// The dialog's title and description for a type.
[[nodiscard]] QString newServiceDialogTitle(ServiceType type);
[[nodiscard]] QString newServiceDialogDescription(ServiceType type);

}  // namespace tandrel::studio
