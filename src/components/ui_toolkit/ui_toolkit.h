#pragma once

// The toolkit "ui" that the client serves to agents in a room: they ask the
// user to fill in a form ("ask_user"), open a document in the room view
// ("display_document"), ask for a local file ("ask_user_for_file") and show
// a toast ("show_toast").
//
// Dialogs and toasts appear in the window of the UI context, through its
// AgentPrompts (queued, capped, rate-limited), and name the calling
// participant. The open-document callback receives the storage path; the
// room page builds its location with roomDocumentLocation.
//
// Failures reach the agent as "Exception: " and the message:
//   "The user cancelled the request"     a dialog dismissed, a picker cancelled
//   "The user did not pick any files"    a picker that returned no file
//   "Invalid field"                      a form item of no known kind

#include "async/future.h"
#include "components/ui_toolkit/agent_prompts.h"
#include "tandrel/room/toolkit.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

class JsonForm;

// A file the system picker returned, with its contents.
struct PickedFile {
  QString name;
  QByteArray data;
};
// Asks the system picker for one file of any type; none when cancelled.
using PickFile = std::function<async::Future<std::optional<std::vector<PickedFile>>>(const QString& title)>;
// The engine's file picker ("pickFiles" with the contents).
[[nodiscard]] PickFile systemFilePicker();

// Where the tools show their dialogs and toasts, and how they name callers.
struct UIContext {
  QPointer<QWidget> view;
  CallerNames callerNames;
  PickFile pickFile;

  [[nodiscard]] QString nameOf(const ToolCaller& caller) const;
};

class AskUser final : public FunctionTool {
public:
  explicit AskUser(UIContext context);
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments) override;
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments, ToolCallContext call) override;
  // The form shown for those arguments.
  [[nodiscard]] static JsonForm* form(const Json& arguments);

private:
  UIContext context_;
};

class DisplayDocument final : public FunctionTool {
public:
  using OpenDocument = std::function<void(const std::string& path)>;
  explicit DisplayDocument(OpenDocument openDocument);
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments) override;

private:
  OpenDocument openDocument_;
};

class AskUserForFile final : public FunctionTool {
public:
  explicit AskUserForFile(UIContext context);
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments) override;
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments, ToolCallContext call) override;

private:
  UIContext context_;
};

class ShowToast final : public FunctionTool {
public:
  explicit ShowToast(UIContext context);
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments) override;
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments, ToolCallContext call) override;

private:
  UIContext context_;
};

class UIToolkit final : public Toolkit {
public:
  UIToolkit(UIContext context, DisplayDocument::OpenDocument openDocument);
};

}  // namespace tandrel::studio
