// The container table's texts and order.

#include "devtools/container_formats.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Builds a complete record and lays the given fields over it. Top-level keys are replaced whole,
// so a test that changes started_by has to give both its id and its name.
RoomContainer containerOf(Json fields) {
  Json record = {{"id", "0123456789abcdef"}, {"image", "img"}, {"started_by", {{"id", "p"}, {"name", "ada"}}},
                 {"state", "RUNNING"},       {"private", false}};
  // An empty brace pair arrives here as a JSON null, not an object, and merging a null would
  // throw.
  if (fields.is_object()) record.update(fields);
  return RoomContainer::fromJson(record);
}

TEST(ContainerFormats, BytesCpuStateAndPortsReadAsTheTableShowsThem) {
  // Values below ten units get one decimal and larger ones none: 10239 bytes is 9.999 KiB and
  // shows as "10.0 KiB", while 10240 shows as "10 KiB". GiB is the largest unit, so four TiB reads
  // as 4096 GiB.
  const std::vector<std::pair<std::optional<std::int64_t>, QString>> bytes = {
      {std::nullopt, "—"},        {0, "0 B"},           {512, "512 B"},           {1023, "1023 B"},
      {1024, "1.0 KiB"},          {1536, "1.5 KiB"},    {10239, "10.0 KiB"},      {10240, "10 KiB"},
      {1048576, "1.0 MiB"},       {5368709120, "5.0 GiB"}, {4398046511104, "4096 GiB"},
  };
  for (const auto& [value, text] : bytes) EXPECT_EQ(formatContainerBytes(value), text) << text.toStdString();
  // CPU limits are counted in billionths of a core: 250,000,000 is a quarter.
  EXPECT_EQ(formatContainerCpu(250'000'000), QStringLiteral("0.25 cores"));
  EXPECT_EQ(formatContainerCpu(1'500'000'000), QStringLiteral("1.50 cores"));
  EXPECT_EQ(formatContainerCpu(std::nullopt), QStringLiteral("—"));

  EXPECT_EQ(formatContainerState(containerOf({{"state", "EXITED"}, {"exit_status", {{"exit_code", 137}}}})),
            QStringLiteral("EXITED (137)"));
  EXPECT_EQ(formatContainerState(containerOf({{"state", "EXITED"}})), QStringLiteral("EXITED"));
  // The exit code is added for the exact state "EXITED"; in lower case the state is shown as it
  // came.
  EXPECT_EQ(formatContainerState(containerOf({{"state", "exited"}, {"exit_status", {{"exit_code", 1}}}})),
            QStringLiteral("exited"));
  EXPECT_EQ(formatContainerPorts(containerOf({})), QString());
  EXPECT_EQ(formatContainerPorts(containerOf(
                {{"ports", {{{"container_port", 80}, {"host_port", 8080}}, {{"container_port", 443}, {"host_port", 8443}}}}})),
            QStringLiteral("80 -> 8080, 443 -> 8443"));

  // Without a name, the first 12 characters of the id stand in.
  EXPECT_EQ(containerShownName(containerOf({})), QStringLiteral("0123456789ab"));
  EXPECT_EQ(containerShownName(containerOf({{"id", "short"}})), QStringLiteral("short"));
  EXPECT_EQ(containerShownName(containerOf({{"name", ""}})), QStringLiteral("0123456789ab"));
  // A name of spaces is shown unchanged here, although sorting treats it as missing.
  EXPECT_EQ(containerShownName(containerOf({{"name", "  "}})), QStringLiteral("  "));
}

TEST(ContainerFormats, ListingsSortByNameImageStarterAndId) {
  // The two "api" entries share an image, so the starter decides, without regard to case: "bo"
  // comes before "Zed". "web" and "Web" tie by name in the same way, and image "a" goes before
  // "b".
  std::vector<RoomContainer> containers = {
      containerOf({{"id", "z1"}, {"name", "web"}, {"image", "b"}}),
      containerOf({{"id", "a1"}, {"name", "Web"}, {"image", "a"}}),
      containerOf({{"id", "m1"}, {"name", "  "}}),  // blank: sorts by its id
      containerOf({{"id", "b2"}, {"name", "api"}, {"started_by", {{"id", "p"}, {"name", "Zed"}}}}),
      containerOf({{"id", "b1"}, {"name", "api"}, {"started_by", {{"id", "p"}, {"name", "bo"}}}}),
      containerOf({{"id", "c9"}}),
  };
  sortContainers(containers);
  std::vector<std::string> ids;
  for (const auto& c : containers) ids.push_back(c.id);
  // The unnamed c9 and m1 take their places by id, between "api" and "web".
  EXPECT_EQ(ids, (std::vector<std::string>{"b1", "b2", "c9", "m1", "a1", "z1"}));
  EXPECT_EQ(containerSortName(containers[3]), QStringLiteral("m1"));
}

}  // namespace
}  // namespace tandrel::devtools
