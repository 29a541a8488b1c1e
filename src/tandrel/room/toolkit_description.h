#pragma once

// The descriptions of a room's toolkits and their tools, as
// "room.list_toolkits" returns them, and the requirement record the tool
// picker builds.

#include "core/json.h"
#include "tandrel/specs/tool_content_spec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// One tool of a toolkit listing.
struct ToolDescription {
  std::string name;
  std::string title;
  std::string description;
  std::optional<ToolContentSpec> inputSpec;
  std::optional<ToolContentSpec> outputSpec;
  // Schema definitions shared by the tool's schemas.
  std::optional<Json> defs;

  // A tool object: "title" and "description" required texts, "input_spec"
  // and "output_spec" read with ToolContentSpec::fromJson, "defs" an optional
  // object. TypeError (or the spec's ArgumentError) when it does not read.
  [[nodiscard]] static ToolDescription fromJson(const Json& object, std::string name);
  // {"name", "title", "description", "input_spec", "output_spec", "defs"},
  // null for what is absent.
  [[nodiscard]] Json toJson() const;

  bool operator==(const ToolDescription&) const = default;
};

// One toolkit of a listing.
class ToolkitDescription final {
public:
  ToolkitDescription(std::string name, std::optional<std::string> title, std::optional<std::string> description,
                     std::optional<std::string> participantId, std::vector<ToolDescription> tools);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::optional<std::string>& title() const { return title_; }
  [[nodiscard]] const std::optional<std::string>& description() const { return description_; }
  [[nodiscard]] const std::optional<std::string>& participantId() const { return participantId_; }
  [[nodiscard]] const std::vector<ToolDescription>& tools() const { return tools_; }

  // The tool of that name (a later tool of the same name wins), or null.
  [[nodiscard]] const ToolDescription* operator[](std::string_view toolName) const;

  // `name` given: the toolkit's name, else the required text at "name".
  // "tools" is a list of tool objects with their own "name", or an object
  // keyed by tool name; anything else gives no tools.
  [[nodiscard]] static ToolkitDescription fromJson(const Json& object,
                                                   std::optional<std::string> name = std::nullopt);
  // "name", "description", "title" (null when absent), "participant_id" when
  // present, "tools" as a list.
  [[nodiscard]] Json toJson() const;

  bool operator==(const ToolkitDescription&) const = default;

private:
  std::string name_;
  std::optional<std::string> title_;
  std::optional<std::string> description_;
  std::optional<std::string> participantId_;
  std::vector<ToolDescription> tools_;
};

// Something a caller needs of a room, naming the toolkit it concerns.
class Requirement {
public:
  virtual ~Requirement() = default;
  [[nodiscard]] const std::string& toolkit() const { return toolkit_; }
  [[nodiscard]] virtual Json toJson() const = 0;

protected:
  explicit Requirement(std::string toolkit) : toolkit_(std::move(toolkit)) {}

private:
  std::string toolkit_;
};

// A toolkit and the tools of it that a caller requires.
class RequiredToolkit final : public Requirement {
public:
  RequiredToolkit(std::string toolkit, std::vector<std::string> tools,
                  std::optional<std::string> participantName = std::nullopt);

  [[nodiscard]] const std::vector<std::string>& tools() const { return tools_; }
  [[nodiscard]] const std::optional<std::string>& participantName() const { return participantName_; }

  // {"toolkit", "tools", "participant_name"}.
  [[nodiscard]] Json toJson() const override;

private:
  std::vector<std::string> tools_;
  std::optional<std::string> participantName_;
};

}  // namespace tandrel
