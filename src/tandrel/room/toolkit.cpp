/*
 * Runs a client's own tools on one JSON object. A local call enters the toolkit, which finds the
 * tool, turns the single-content input into an argument object and awaits the tool's `run`. By
 * default `run` awaits the two-argument `execute`, which falls back to the one-argument form, and
 * wraps the content as the call's output, so a tool can override whichever level it needs.
 */
#include "tandrel/room/toolkit.h"

#include <utility>

namespace tandrel {

std::string toString(ValidationMode mode) {
  switch (mode) {
    case ValidationMode::full: return "ValidationMode.full";
  }
  return "ValidationMode.full";
}

BaseTool::BaseTool(ToolInfo info) : info_(std::move(info)) {
  // `info` has been moved from by now, so the checks read `info_`. An absent schema passes, but a
  // JSON null counts as given and throws.
  if (info_.inputSchema && !info_.inputSchema->is_object()) {
    throw TypeError("the input schema of tool '" + info_.name + "' must be a JSON object");
  }
  if (info_.defs && !info_.defs->is_object()) {
    throw TypeError("the defs of tool '" + info_.name + "' must be a JSON object");
  }
}

ToolContentSpec BaseTool::inputSpec() const {
  return ToolContentSpec({ToolContentType::json}, false, info_.inputSchema);
}

FunctionTool::FunctionTool(ToolInfo info, Function function)
    : BaseTool(std::move(info)), function_(std::move(function)) {}

// Drops the context, so a tool that overrides only the one-argument form still serves calls that
// carry one.
async::Task<ContentPtr> BaseTool::execute(Json arguments, ToolCallContext) { return execute(std::move(arguments)); }

async::Task<ToolCallOutputPtr> BaseTool::run(Json arguments, ToolCallContext context) {
  auto running = execute(std::move(arguments), std::move(context));
  ContentPtr result = co_await running;
  if (!result) throw StateError("tool '" + name() + "' returned no content");
  co_return std::make_shared<const ToolContentOutput>(std::move(result));
}

async::Task<ContentPtr> FunctionTool::execute(Json arguments) {
  // This is not a coroutine, so the error is thrown at the call itself, not when the task is
  // awaited.
  if (!function_) throw StateError("tool '" + name() + "' has no function");
  return function_(std::move(arguments));
}

Toolkit::Toolkit(std::string name, std::string title, std::string description, std::vector<ToolPtr> tools,
                 ValidationMode validationMode)
    : name_(std::move(name)),
      title_(std::move(title)),
      description_(std::move(description)),
      tools_(std::move(tools)),
      validationMode_(validationMode) {
  // getTool and getTools dereference each entry without a check and rely on this one.
  for (const auto& tool : tools_) {
    if (!tool) throw ArgumentError("tools", "a toolkit's tools must not be null");
  }
}

ToolPtr Toolkit::getTool(std::string_view name) const {
  for (const auto& tool : tools_) {
    if (tool->name() == name) return tool;
  }
  throw PlainException("Tool was not found " + std::string(name));
}

Json Toolkit::getTools() const {
  Json result = Json::object();
  for (const auto& tool : tools_) {
    Json entry = Json::object();
    entry["description"] = tool->description();
    entry["title"] = tool->title();
    entry["input_spec"] = tool->inputSpec().toJson();
    entry["output_spec"] = tool->outputSpec() ? tool->outputSpec()->toJson() : Json(nullptr);
    entry["defs"] = tool->defs() ? *tool->defs() : Json(nullptr);
    result[tool->name()] = std::move(entry);
  }
  return result;
}

async::Task<ToolCallOutputPtr> Toolkit::execute(std::string name, ToolInputPtr input, ToolCallContext context) {
  ToolPtr tool = getTool(name);
  // A null input also makes the cast null and ends in the same failure. `single` points into
  // `input`, which the coroutine holds as its own parameter.
  const auto* single = dynamic_cast<const ToolContentInput*>(input.get());
  if (!single) throw PlainException("tool '" + name + "' does not accept streamed input");
  Json arguments;
  if (const auto* json = contentAs<JsonContent>(single->content())) {
    arguments = json->json();
  } else if (contentAs<EmptyContent>(single->content())) {
    arguments = Json::object();
  } else {
    throw PlainException("tool '" + name + "' requires JSON object input");
  }
  // `tool` is a shared pointer in this coroutine's frame, so the tool stays alive until its run
  // has finished.
  auto output = tool->run(std::move(arguments), std::move(context));
  co_return co_await output;
}

}  // namespace tandrel
