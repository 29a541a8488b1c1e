#pragma once

// ServiceSpecEditor: one service specification as YAML text in the code
// editor, under a tab strip whose single tab "YAML" starts the text afresh
// from the last specification that read. Every edit reads the whole text:
// a specification goes to `onChanged`; either way `onValidity` learns
// whether the text on screen reads, so an owner never saves something other
// than what is shown. While it does not read, the reader's message stands
// under the text (an informational alert, its first five lines). The
// owner's own failure (a refused save) stands above the tabs (destructive,
// eight lines). It never talks to the server.
//
// ServiceTemplateSpecEditor: the same strip and editor over a blank service
// template; it reports the whole text after every edit, read or not.

#include "core/json.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel/specs/service_template_spec.h"

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

class CodeEditor;
class CodeLineEditingController;
class CustomTab;
class InlineAlert;
class Tabs;

// The first text of a specification: its JSON form as block YAML, keys in
// their order (version, kind, id, metadata, ...).
[[nodiscard]] QString serviceSpecYaml(const ServiceSpec& spec);
// The template the template editor starts from: version "v1", kind
// "ServiceTemplate", metadata with an empty name and no annotations, a
// container with an empty image.
[[nodiscard]] ServiceTemplateSpec blankServiceTemplateSpec();

struct ServiceSpecEditorParams {
  ServiceSpec spec;
  // The owner's failure, shown above the tabs; none: no alert.
  std::optional<QString> errorText;
  bool readOnly = false;
  // Every edit whose text reads, with what it read.
  std::function<void(const ServiceSpec& spec)> onChanged;
  // Every edit: whether the text reads.
  std::function<void(bool valid)> onValidity;
  // The image-pull secrets the container may use ({"id", "name"}); only a
  // form view would offer them, and the YAML view has none.
  std::vector<Json> secrets;
};

class ServiceSpecEditor final : public QWidget {
public:
  static constexpr int kErrorLines = 8;
  static constexpr int kParseErrorLines = 5;

  explicit ServiceSpecEditor(ServiceSpecEditorParams params, QWidget* parent = nullptr);
  ~ServiceSpecEditor() override;

  // The last specification that read (the given one before any edit).
  [[nodiscard]] const ServiceSpec& spec() const { return spec_; }
  [[nodiscard]] bool isValid() const { return !parseError_; }
  // The reader's message while the text does not read, else empty.
  [[nodiscard]] QString parseErrorText() const;
  [[nodiscard]] const std::vector<Json>& secrets() const { return params_.secrets; }
  [[nodiscard]] bool isReadOnly() const { return params_.readOnly; }

  // The owner's failure above the tabs; none hides it.
  void setErrorText(const std::optional<QString>& text);
  [[nodiscard]] InlineAlert* errorAlert() const { return errorAlert_; }
  [[nodiscard]] InlineAlert* parseAlert() const { return parseAlert_; }
  [[nodiscard]] CodeEditor* editor() const { return editor_; }
  [[nodiscard]] CodeLineEditingController* controller() const { return controller_.get(); }
  [[nodiscard]] Tabs* tabs() const { return tabs_; }
  [[nodiscard]] CustomTab* yamlTab() const { return yamlTab_; }

  // What choosing "YAML" does: the text anew from `spec()`, dropping text
  // that did not read.
  void startYamlView();

private:
  void textChanged();

  ServiceSpecEditorParams params_;
  ServiceSpec spec_;
  std::exception_ptr parseError_;
  std::unique_ptr<CodeLineEditingController> controller_;
  InlineAlert* errorAlert_;
  QWidget* errorGap_;
  Tabs* tabs_;
  CustomTab* yamlTab_;
  CodeEditor* editor_;
  InlineAlert* parseAlert_;
};

class ServiceTemplateSpecEditor final : public QWidget {
public:
  explicit ServiceTemplateSpecEditor(std::function<void(const QString& text)> onChanged, QWidget* parent = nullptr);
  ~ServiceTemplateSpecEditor() override;

  [[nodiscard]] const ServiceTemplateSpec& spec() const { return spec_; }
  [[nodiscard]] CodeEditor* editor() const { return editor_; }
  [[nodiscard]] CodeLineEditingController* controller() const { return controller_.get(); }
  [[nodiscard]] CustomTab* yamlTab() const { return yamlTab_; }
  void startYamlView();

private:
  std::function<void(const QString& text)> onChanged_;
  ServiceTemplateSpec spec_;
  std::unique_ptr<CodeLineEditingController> controller_;
  Tabs* tabs_;
  CustomTab* yamlTab_;
  CodeEditor* editor_;
};

}  // namespace tandrel::studio
