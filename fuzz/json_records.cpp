// Fuzzes the JSON record readers of room answers, account answers and
// specifications: the first byte picks a reader, the rest is the JSON text.
// Any text must read or fail with the readers' own errors. Round trip, for
// records that write themselves: what a read record writes reads to a record
// that writes the same.

#include "core/errors.h"
#include "fuzz_support.h"
#include "tandrel/account/records/account_projects_records.h"
#include "tandrel/account/records/account_rooms_records.h"
#include "tandrel/room/participant_token.h"
#include "tandrel/room/room_events.h"
#include "tandrel/room/toolkit_description.h"
#include "tandrel/services/containers_records.h"
#include "tandrel/services/memory_records.h"
#include "tandrel/services/storage_records.h"
#include "tandrel/specs/agent_input_content.h"
#include "tandrel/specs/agent_spec.h"
#include "tandrel/specs/api_scope.h"
#include "tandrel/specs/container_spec.h"
#include "tandrel/specs/scheduled_task_spec.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel/specs/tool_content_spec.h"

#include <array>

namespace {

using namespace tandrel;

using Reader = void (*)(const Json&);

// Only the first read may fail: what a record wrote must read again.
template <class Record>
void roundTrip(const Json& value) {
  Json written;
  try {
    written = Record::fromJson(value).toJson();
  } catch (const Error&) {
    return;
  }
  const Json again = Record::fromJson(written).toJson();
  fuzz::expectSame("record JSON", json::dump(written), json::dump(again));
}

template <class Record>
void readOnly(const Json& value) {
  try {
    (void)Record::fromJson(value);
  } catch (const Error&) {
  }
}

void toolContent(const Json& value) {
  std::optional<ToolContentSpec> spec;
  try {
    spec = ToolContentSpec::fromJson(value);
  } catch (const Error&) {
    return;
  }
  if (!spec) return;
  const auto again = ToolContentSpec::fromJson(spec->toJson());
  fuzz::expectSame("tool content spec", json::dump(spec->toJson()), again ? json::dump(again->toJson()) : "none");
}

constexpr std::array<Reader, 16> kReaders = {
    roundTrip<ServiceSpec>,        roundTrip<AgentSpec>,          roundTrip<ScheduledTaskSpec>,
    roundTrip<RoomStorageMountSpec>, roundTrip<ApiScope>,         roundTrip<AgentInputContent>,
    roundTrip<ToolkitDescription>, roundTrip<ParticipantGrant>,   roundTrip<Room>,
    roundTrip<MemoryDetails>,      toolContent,                   readOnly<StorageEntry>,
    readOnly<RoomContainer>,       readOnly<ProjectRoleInfo>,     readOnly<RoomConnectionInfo>,
    readOnly<RoomStatusEvent>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Reader read = kReaders[data[0] % kReaders.size()];
  Json value;
  try {
    value = json::parse(fuzz::text(data + 1, size - 1));
  } catch (const FormatError&) {
    return 0;
  }
  read(value);
  return 0;
}
