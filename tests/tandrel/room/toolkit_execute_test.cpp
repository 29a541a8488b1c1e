/*
 * Exercises a toolkit as a local object: how it describes its tools and how execute finds one by
 * name, turns the input into JSON arguments and returns an output. Most tests build on an echo
 * tool that answers with the arguments it was given, so the result shows what the toolkit passed
 * on. Failures arrive through the returned future, which has to be pumped to completion before its
 * error is read.
 */
#include "tandrel/room/toolkit.h"

#include "async/async.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::errorOf;
using testing::waitFor;

// Returns the exception itself, where errorOf gives just the message; failureTextForm needs it to
// build the form with the "Exception: " prefix.
template <class T>
std::exception_ptr waitForError(const async::Future<T>& future) {
  testing::pumpUntil([&] { return future.isDone(); });
  return future.error();
}

// Without a schema or output spec the tool still declares JSON input, as the expected descriptions
// below show.
ToolPtr echoTool(std::string name, std::optional<Json> schema = std::nullopt,
                 std::optional<ToolContentSpec> outputSpec = std::nullopt) {
  return std::make_shared<FunctionTool>(
      ToolInfo{.name = std::move(name), .description = "Echoes", .title = "Echo", .inputSchema = std::move(schema),
               .outputSpec = std::move(outputSpec)},
      [](Json arguments) { return async::Future<ContentPtr>::value(std::make_shared<JsonContent>(arguments)); });
}

TEST(Toolkit, DescribesItsToolsForRegistration) {
  const Json schema = Json::parse(R"({"type": "object"})");
  auto defsTool = std::make_shared<FunctionTool>(
      ToolInfo{.name = "defs", .description = "d", .title = "D", .defs = Json{{"p", {{"type", "string"}}}}},
      [](Json) { return async::Future<ContentPtr>::value(std::make_shared<EmptyContent>()); });
  Toolkit toolkit("kit", "Kit", "A kit",
                  {echoTool("a", schema, ToolContentSpec({ToolContentType::text})), echoTool("b"), defsTool,
                   echoTool("a")});
  // The text is compared exactly, so key order counts. The two tools named "a" share one entry, in
  // the first one's position but with the second one's values: no schema and a null output_spec.
  EXPECT_EQ(json::dump(toolkit.getTools()),
            R"({"a":{"description":"Echoes","title":"Echo","input_spec":{"types":["json"],"stream":false},)"
            R"("output_spec":null,"defs":null},)"
            R"("b":{"description":"Echoes","title":"Echo","input_spec":{"types":["json"],"stream":false},)"
            R"("output_spec":null,"defs":null},)"
            R"("defs":{"description":"d","title":"D","input_spec":{"types":["json"],"stream":false},)"
            R"("output_spec":null,"defs":{"p":{"type":"string"}}}})");
  // The first of two tools with one name is the one that runs.
  EXPECT_EQ(toolkit.getTool("a"), toolkit.tools()[0]);
  // The first "a" still has its own schema, which appears in the spec when the tool has one and is
  // left out otherwise.
  EXPECT_EQ(json::dump(toolkit.tools()[0]->inputSpec().toJson()),
            R"({"types":["json"],"stream":false,"schema":{"type":"object"}})");
  EXPECT_EQ(toString(toolkit.validationMode()), "ValidationMode.full");
}

TEST(Toolkit, ExecutesLocallyWithoutChecks) {
  // The schema would refuse {"x": "1"}; local execution does not check it.
  Toolkit toolkit("kit", "Kit", "A kit", {echoTool("echo", Json::parse(R"({"required": ["y"]})"))});
  auto run = [&](ContentPtr content) { return toolkit.execute("echo", ToolContentInput::make(std::move(content))); };

  const auto json = waitFor(run(std::make_shared<JsonContent>(Json{{"x", "1"}})));
  EXPECT_EQ(contentAs<JsonContent>(outputAs<ToolContentOutput>(json)->content())->json(), Json({{"x", "1"}}));
  const auto empty = waitFor(run(std::make_shared<EmptyContent>()));
  // Empty content reaches the tool as an empty JSON object, so a tool without parameters needs no
  // special input.
  EXPECT_EQ(contentAs<JsonContent>(outputAs<ToolContentOutput>(empty)->content())->json(), Json::object());
}

TEST(Toolkit, AToolMayAnswerWithAStream) {
  class Lines final : public BaseTool {
  public:
    Lines() : BaseTool({.name = "lines", .description = "streams lines"}) {}
    async::Task<ContentPtr> execute(Json) override { co_return std::make_shared<EmptyContent>(); }
    // The toolkit goes through run, so overriding it is what lets a tool return a stream; the
    // empty content from execute never shows up in the result. The controller is local to the
    // coroutine, and the stream must keep its item and its end after the controller is gone.
    async::Task<ToolCallOutputPtr> run(Json, ToolCallContext) override {
      async::StreamController<ContentPtr> lines;
      lines.add(std::make_shared<TextContent>("one"));
      lines.close();
      co_return std::make_shared<ToolStreamOutput>(lines.stream(), std::nullopt);
    }
  };
  Toolkit toolkit("kit", "Kit", "A kit", {std::make_shared<Lines>(), echoTool("echo")});
  const auto streamed = waitFor(toolkit.execute("lines", ToolContentInput::make(std::make_shared<EmptyContent>())));
  ASSERT_NE(outputAs<ToolStreamOutput>(streamed), nullptr);
  EXPECT_EQ(waitFor(outputAs<ToolStreamOutput>(streamed)->stream().toList()).size(), 1u);
  // A tool that only executes answers with its content.
  const auto single = waitFor(toolkit.execute("echo", ToolContentInput::make(std::make_shared<EmptyContent>())));
  // The echo tool does not override run here, and its content comes back wrapped as a single
  // output.
  EXPECT_NE(outputAs<ToolContentOutput>(single), nullptr);
}

TEST(Toolkit, LocalExecutionFailures) {
  Toolkit toolkit("kit", "Kit", "A kit", {echoTool("echo")});
  const auto unknown = toolkit.execute("nope", ToolContentInput::make(std::make_shared<EmptyContent>()));
  EXPECT_EQ(errorOf(unknown), "Tool was not found nope");
  // The future is already finished at this point, because errorOf waited for it.
  EXPECT_EQ(failureTextForm(unknown.error()), "Exception: Tool was not found nope");

  async::StreamController<ContentPtr> items;
  // The controller gets no item and is never closed, so the refusal cannot depend on reading the
  // input.
  EXPECT_EQ(failureTextForm(waitForError(toolkit.execute("echo", ToolStreamInput::make(items.stream())))),
            "Exception: tool 'echo' does not accept streamed input");
  // Text is refused before the tool runs, whereas JSON and empty content were accepted above.
  EXPECT_EQ(failureTextForm(waitForError(
                toolkit.execute("echo", ToolContentInput::make(std::make_shared<TextContent>("hi"))))),
            "Exception: tool 'echo' requires JSON object input");
}

}  // namespace
}  // namespace tandrel
