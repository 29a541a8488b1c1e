/*
 * Converts toolkit listings between JSON and value objects, and writes the requirement record.
 * Reading goes from the toolkit object down to each tool and then to its two content
 * specifications; nothing here catches an error, so one unreadable tool fails the whole listing.
 * Tools may arrive as an array or as an object keyed by name, both end up in one vector, and
 * writing gives the array form.
 */
#include "tandrel/room/toolkit_description.h"

#include "tandrel/common/record_reader.h"

#include <utility>

namespace tandrel {

namespace {

std::optional<ToolContentSpec> readSpec(const RecordReader& reader, std::string_view key) {
  // A missing field gives no specification, while a present one has to be readable, as the error
  // of ToolContentSpec::fromJson goes on to the caller.
  const auto field = reader.field(key);
  return field.isPresent() ? ToolContentSpec::fromJson(*field.value) : std::nullopt;
}

Json specJson(const std::optional<ToolContentSpec>& spec) { return spec ? spec->toJson() : Json(nullptr); }

}  // namespace

ToolDescription ToolDescription::fromJson(const Json& object, std::string name) {
  const RecordReader reader(object);
  auto title = reader.text("title");
  auto description = reader.text("description");
  auto inputSpec = readSpec(reader, "input_spec");
  auto outputSpec = readSpec(reader, "output_spec");
  auto defs = reader.optJsonObject("defs");
  return {std::move(name), std::move(title), std::move(description), std::move(inputSpec), std::move(outputSpec),
          std::move(defs)};
}

Json ToolDescription::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("title", title)
      .always("description", description)
      .always("input_spec", specJson(inputSpec))
      .always("output_spec", specJson(outputSpec))
      .always("defs", defs)
      .take();
}

ToolkitDescription::ToolkitDescription(std::string name, std::optional<std::string> title,
                                       std::optional<std::string> description,
                                       std::optional<std::string> participantId, std::vector<ToolDescription> tools)
    : name_(std::move(name)),
      title_(std::move(title)),
      description_(std::move(description)),
      participantId_(std::move(participantId)),
      tools_(std::move(tools)) {}

const ToolDescription* ToolkitDescription::operator[](std::string_view toolName) const {
  // Searching from the back lets a later duplicate win: of the tools a, b, a the third is
  // returned. The pointer refers into `tools_`, so it must not be used after this description is
  // destroyed or assigned to.
  for (auto it = tools_.rbegin(); it != tools_.rend(); ++it) {
    if (it->name == toolName) return &*it;
  }
  return nullptr;
}

ToolkitDescription ToolkitDescription::fromJson(const Json& object, std::optional<std::string> name) {
  const RecordReader reader(object);
  // With a name given, the object's own "name" is not read and may be missing.
  std::string toolkitName = name ? std::move(*name) : reader.text("name");
  auto title = reader.optText("title");
  auto description = reader.optText("description");
  auto participantId = reader.optText("participant_id");
  std::vector<ToolDescription> tools;
  if (const auto field = reader.field("tools"); field.isPresent()) {
    const Json& value = *field.value;
    if (value.is_array()) {
      for (const Json& tool : value) {
        RecordReader::requireObjectEntry(tool, "tools");
        tools.push_back(ToolDescription::fromJson(tool, RecordReader(tool).text("name")));
      }
    } else if (value.is_object()) {
      // The key is the tool's name here, and a "name" inside the entry is not looked at. A tool
      // under the key "a" is written back by toJson as a list entry whose "name" is "a".
      for (const auto& [toolName, tool] : value.items()) {
        RecordReader::requireObjectEntry(tool, "tools");
        tools.push_back(ToolDescription::fromJson(tool, toolName));
      }
    }
  }
  return {std::move(toolkitName), std::move(title), std::move(description), std::move(participantId),
          std::move(tools)};
}

Json ToolkitDescription::toJson() const {
  return RecordWriter()
      .always("name", name_)
      .always("description", description_)
      .always("title", title_)
      .whenSet("participant_id", participantId_)
      .always("tools", tools_)
      .take();
}

RequiredToolkit::RequiredToolkit(std::string toolkit, std::vector<std::string> tools,
                                 std::optional<std::string> participantName)
    : Requirement(std::move(toolkit)), tools_(std::move(tools)), participantName_(std::move(participantName)) {}

Json RequiredToolkit::toJson() const {
  // Unlike "participant_id" in a toolkit listing, "participant_name" is written even when unset,
  // so the record has the same three keys in every case.
  return RecordWriter()
      .always("toolkit", toolkit())
      .always("tools", tools_)
      .always("participant_name", participantName_)
      .take();
}

}  // namespace tandrel
