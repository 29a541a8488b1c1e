/*
 * Plays one complete agent turn as a fixed run of messages, all sent through the scripted agent's
 * reply within a single call. Items follow one another without interleaving, and the messages of
 * one item share an id built from its kind and the turn id. Usage and the turn's end come last, so
 * no item content arrives after the turn is closed.
 */
#include "support/chat_scripted_streams.h"

namespace tandrel::testing {

void streamEveryKind(ScriptedChatAgent& agent, const std::string& threadId, const std::string& turnId) {
  // The envelope keys are written after the caller's fields and would replace any of the same
  // name. For turn "T1", "text_content.delta" goes out as "tandrel.agent.text_content.delta" with
  // item id "text-T1".
  const auto send = [&](const char* type, const std::string& item, Json fields) {
    fields["type"] = std::string("tandrel.agent.") + type;
    fields["thread_id"] = threadId;
    fields["turn_id"] = turnId;
    fields["item_id"] = item;
    agent.reply(std::move(fields));
  };
  const auto reasoning = "reasoning-" + turnId;
  send("reasoning_content.started", reasoning, Json::object());
  send("reasoning_content.delta", reasoning, {{"text", "Look"}});
  send("reasoning_content.delta", reasoning, {{"text", "ing"}});
  send("reasoning_content.ended", reasoning, Json::object());

  const auto text = "text-" + turnId;
  send("text_content.started", text, {{"phase", "final_answer"}});
  // An empty answer leaves started and ended with no delta between them.
  for (const auto& piece : agent.answer) send("text_content.delta", text, {{"text", piece}});
  send("text_content.ended", text, Json::object());

  const auto file = "file-" + turnId;
  send("file_content.started", file, Json::object());
  // The delta pads the URL with a space at each end and the ended message has it bare, so the two
  // differ only in whitespace.
  send("file_content.delta", file, {{"url", " room:///out/report.csv "}});
  send("file_content.ended", file, {{"url", "room:///out/report.csv"}});

  const auto call = "call-" + turnId;
  send("tool_call.started", call, {{"toolkit", "room_storage"}, {"tool", "write_file"}});
  // Neither fragment parses alone; joined in order they give {"path": "notes.md", "text": "hi"}.
  send("tool_call.arguments_delta", call, {{"delta", "{\"path\": \"notes.md\", "}});
  send("tool_call.arguments_delta", call, {{"delta", "\"text\": \"hi\"}"}});
  send("tool_call.log_delta", call, {{"lines", {{{"source", "stdout"}, {"text", "wrote notes.md"}}}}});
  send("tool_call.log_delta", call, {{"lines", {{{"source", "stdout"}, {"text", "done"}}}}});
  send("tool_call.ended", call, {{"toolkit", "room_storage"}, {"tool", "write_file"}});

  const auto image = "image-" + turnId;
  send("image_generation.started", image, {{"call_id", "draw-" + turnId}});
  send("image_generation.completed", image,
       {{"call_id", "draw-" + turnId}, {"images", {{{"uri", "dataset://images?id=" + image}, {"width", 64}}}}});

  // Usage belongs to the turn, not to an item, so it bypasses `send`, which would add an item id.
  // The 50 used tokens are the 30 input plus the 20 output.
  agent.reply({{"type", "tandrel.agent.usage.updated"},
               {"thread_id", threadId},
               {"turn_id", turnId},
               {"usage", {{"input_tokens", 30}, {"output_tokens", 20}}},
               {"context_window", {{"used_tokens", 50}, {"total_tokens", 1000}}}});
  agent.finishTurn(threadId, turnId);
}

void addStreamingTurnScripts(ScriptedChatAgent& agent) {
  // The script holds the agent by reference, so the agent must outlive it. The turn's text is
  // ignored: words after "stream" change nothing.
  agent.onTurnText("stream", [&agent](const std::string& threadId, const std::string& turnId, const std::string&) {
    streamEveryKind(agent, threadId, turnId);
  });
}

}  // namespace tandrel::testing
