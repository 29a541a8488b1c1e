#pragma once

// A client-side tool whose name, title, description and input schema a user
// defines; chats offer it to agents with each turn and run it themselves
// when an agent calls it. The user sees the call's arguments and types a
// JSON object as the answer.
//
// The tool never fails: it answers every outcome with content.
//   a JSON object sent                  that object as JSON content
//   "Cancel", or a dismissal            "Client toolkit request was cancelled."
//   the view it was made for has gone   "Client toolkit request could not be
//                                        shown because the chat view is no
//                                        longer mounted."
//   too many agent dialogs waiting      the cap's text (agent_prompts.h)
// Sending text that is not a JSON object keeps the dialog open with an
// alert ("Response must be a JSON object.", or the parser's error) until
// the text changes.

#include "components/ui_toolkit/ui_toolkit.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace tandrel::studio {

class ClientResponseDialogTool final : public FunctionTool {
public:
  ClientResponseDialogTool(UIContext context, std::string name, std::string description, Json inputSchema,
                           std::optional<std::string> title);
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments) override;
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments, ToolCallContext call) override;

  // The dialog's title: the tool's title trimmed, else its name.
  [[nodiscard]] QString dialogTitle() const;
  // Its description: the tool's description trimmed, else a standard one.
  [[nodiscard]] QString dialogDescription() const;

private:
  UIContext context_;
  QPointer<QWidget> navigator_;
  std::optional<std::string> givenTitle_;
};

class ClientResponseDialogToolkit final : public Toolkit {
public:
  ClientResponseDialogToolkit(UIContext context, std::string description, Json inputSchema, std::string name,
                              std::optional<std::string> title = std::nullopt);
};

}  // namespace tandrel::studio
