#pragma once

// Toolkits the client implements itself (the user-interface, storage and
// shell toolkits, dialogs) and serves into a room with startHostedToolkit
// (hosted_toolkit.h), or runs locally for client tool calls.
//
// A tool takes exactly one JSON object: its input specification is derived,
// never stored (json content, not streamed, the tool's input schema). It
// answers with one content item, or, when it overrides `run`, with a stream
// of them. Local execution (`Toolkit::execute`) runs none of the hosted
// checks; it fails with PlainExceptions:
//   "Tool was not found <name>"
//   "tool '<name>' does not accept streamed input"
//   "tool '<name>' requires JSON object input"

#include "async/future.h"
#include "core/errors.h"
#include "core/json.h"
#include "tandrel/room/tool_io.h"
#include "tandrel/specs/tool_content_spec.h"
#include "tandrel/wire/content.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// How a hosted toolkit checks inputs and outputs. `full`: stream mode,
// content kind and JSON Schema of each (tool_validation.h).
enum class ValidationMode { full };

// "ValidationMode." followed by the value's name.
[[nodiscard]] std::string toString(ValidationMode mode);

// Who a call comes from, as the room names it.
struct ToolCaller {
  std::optional<std::string> callerId;
  std::optional<std::string> onBehalfOfId;
};

// What a tool may know of the call it runs for: who made it (nobody for
// calls that do not come through the room).
struct ToolCallContext {
  ToolCaller caller;
};

// What describes a tool.
struct ToolInfo {
  std::string name;
  std::string description;
  std::string title;
  // The JSON Schema of the argument object (a JSON object), if any.
  std::optional<Json> inputSchema;
  std::optional<ToolContentSpec> outputSpec;
  // Shared schema definitions (a JSON object), if any.
  std::optional<Json> defs;
};

class BaseTool {
public:
  virtual ~BaseTool() = default;
  BaseTool(const BaseTool&) = delete;
  BaseTool& operator=(const BaseTool&) = delete;

  [[nodiscard]] const std::string& name() const { return info_.name; }
  [[nodiscard]] const std::string& description() const { return info_.description; }
  [[nodiscard]] const std::string& title() const { return info_.title; }
  [[nodiscard]] const std::optional<Json>& inputSchema() const { return info_.inputSchema; }
  [[nodiscard]] const std::optional<ToolContentSpec>& outputSpec() const { return info_.outputSpec; }
  [[nodiscard]] const std::optional<Json>& defs() const { return info_.defs; }

  // Types [json], not streamed, the input schema.
  [[nodiscard]] ToolContentSpec inputSpec() const;

  // Runs the tool on its argument object.
  [[nodiscard]] virtual async::Task<ContentPtr> execute(Json arguments) = 0;
  // Runs the tool for one call; a tool that wants to know its caller
  // overrides it. By default the call's context is not looked at.
  [[nodiscard]] virtual async::Task<ContentPtr> execute(Json arguments, ToolCallContext context);
  // Runs the tool for a caller that takes either kind of answer: by default
  // the content of `execute` as a ToolContentOutput (StateError "tool '<name>'
  // returned no content" for none); a tool that answers with a stream
  // overrides it.
  [[nodiscard]] virtual async::Task<ToolCallOutputPtr> run(Json arguments, ToolCallContext context);
  [[nodiscard]] async::Task<ToolCallOutputPtr> run(Json arguments) { return run(std::move(arguments), {}); }

protected:
  // TypeError when the input schema or the defs are given but not objects.
  explicit BaseTool(ToolInfo info);

private:
  ToolInfo info_;
};

// A tool whose work is a function; the system's tools derive from it.
class FunctionTool : public BaseTool {
public:
  using Function = std::function<async::Task<ContentPtr>(Json arguments)>;

  FunctionTool(ToolInfo info, Function function);

  using BaseTool::execute;
  [[nodiscard]] async::Task<ContentPtr> execute(Json arguments) override;

private:
  Function function_;
};

using ToolPtr = std::shared_ptr<BaseTool>;

class Toolkit {
public:
  Toolkit(std::string name, std::string title, std::string description, std::vector<ToolPtr> tools,
          ValidationMode validationMode = ValidationMode::full);
  virtual ~Toolkit() = default;
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] const std::string& description() const { return description_; }
  [[nodiscard]] const std::vector<ToolPtr>& tools() const { return tools_; }
  [[nodiscard]] ValidationMode validationMode() const { return validationMode_; }

  // The first tool of that name; PlainException "Tool was not found <name>".
  [[nodiscard]] ToolPtr getTool(std::string_view name) const;

  // The tool descriptions sent at registration, keyed by tool name in tool
  // order (a later tool of the same name replaces an earlier one):
  // {"description", "title", "input_spec", "output_spec" (null when none),
  //  "defs" (null when none)}.
  [[nodiscard]] Json getTools() const;

  // Runs a tool locally on single content: empty content gives {}, JSON
  // content its object; the failures are the header's PlainExceptions. The
  // answer is the tool's `run`: one content, or a stream.
  [[nodiscard]] async::Task<ToolCallOutputPtr> execute(std::string name, ToolInputPtr input,
                                                      ToolCallContext context = {});

private:
  std::string name_;
  std::string title_;
  std::string description_;
  std::vector<ToolPtr> tools_;
  ValidationMode validationMode_;
};

using ToolkitPtr = std::shared_ptr<Toolkit>;

}  // namespace tandrel
