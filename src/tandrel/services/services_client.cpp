/*
 * Talks to the room's "services" toolkit and turns its JSON answer into service specs and runtime
 * states. listWithState carries the whole exchange: it checks the shape of the answer, files the
 * states by service id, then parses the service texts. list runs the same call and keeps only the
 * specs, while restart sends one id and discards the answer. One malformed element fails the whole
 * listing, so a caller never gets a partial result.
 */
#include "tandrel/services/services_client.h"

#include "tandrel/common/lenient_numbers.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"

#include <cmath>
#include <utility>

namespace tandrel {

namespace {

// The furthest a time may lie from the epoch, in milliseconds.
constexpr double kMaxMillis = 8'640'000'000'000'000.0;

// Scales to milliseconds before rounding, so that fractions of a second survive: 1.2346 s becomes
// 1234.6 and then 1235 ms.
std::optional<QDateTime> localTime(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  const double millis = std::round(*seconds * 1000.0);
  // Written as a negated "<=" so that NaN, which fails every comparison, is turned away too. The
  // check must stay ahead of the cast, because converting a double outside the range of qint64 is
  // undefined.
  if (!(std::abs(millis) <= kMaxMillis)) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::LocalTime);
}

RoomServerException unexpectedReturnType() { return RoomServerException("unexpected return type from services.list"); }

}  // namespace

std::optional<QDateTime> ServiceRuntimeState::startedAtTime() const { return localTime(startedAt); }

std::optional<QDateTime> ServiceRuntimeState::restartScheduledAtTime() const { return localTime(restartScheduledAt); }

// A record without its id fails, but the numbers are lenient: a restart_count of 2.9 reads as 2
// and a text there as 0. An unreadable last_exit_code stays none, so it cannot pass for exit code
// 0.
ServiceRuntimeState ServiceRuntimeState::fromJson(const Json& object) {
  const RecordReader reader(object);
  return {
      .serviceId = reader.text("service_id"),
      .state = reader.textOr("state", "unknown"),
      .containerId = reader.optText("container_id"),
      .restartScheduledAt = lenient::service::number(reader.field("restart_scheduled_at")),
      .startedAt = lenient::service::number(reader.field("started_at")),
      .restartCount = lenient::service::truncated(reader.field("restart_count")).value_or(0),
      .lastExitCode = lenient::service::truncated(reader.field("last_exit_code")),
      .lastExitAt = lenient::service::number(reader.field("last_exit_at")),
  };
}

ServicesClient::ServicesClient(RoomConnection& room) : room_(room) {}

ServicesClient::~ServicesClient() = default;

async::Task<ListServicesResult> ServicesClient::listWithState() {
  co_await async::bind(lifetime_);
  const auto content = co_await invokeForContent(room_, "services", "list", Json::object());
  const auto* json = contentAs<JsonContent>(content);
  if (!json) throw unexpectedReturnType();
  const auto services = json::field(json->json(), "services_json");
  const auto states = json::field(json->json(), "service_states");
  // Both lists must be there even when they have nothing to tell; two empty arrays pass and give
  // an empty result.
  if (!services.isPresent() || !services.value->is_array() || !states.isPresent() || !states.value->is_array()) {
    throw unexpectedReturnType();
  }
  ListServicesResult result;
  for (const Json& state : *states.value) {
    if (!state.is_object()) throw unexpectedReturnType();
    auto read = ServiceRuntimeState::fromJson(state);
    // Copied rather than moved out, so that the stored record keeps its own id beside the map's
    // key.
    auto id = read.serviceId;
    result.states.insert_or_assign(std::move(id), std::move(read));
  }
  result.services.reserve(services.value->size());
  for (const Json& text : *services.value) {
    if (!text.is_string()) throw unexpectedReturnType();
    // Each element is a string that itself holds a JSON document, hence this second parse.
    const Json document = json::parse(text.get_ref<const std::string&>());
    if (!document.is_object()) throw unexpectedReturnType();
    result.services.push_back(ServiceSpec::fromJson(document));
  }
  co_return result;
}

async::Task<std::vector<ServiceSpec>> ServicesClient::list() {
  co_await async::bind(lifetime_);
  auto result = co_await listWithState();
  // The explicit move is needed because a member of a local is not moved implicitly on return.
  co_return std::move(result.services);
}

async::Task<void> ServicesClient::restart(std::string serviceId) {
  co_await async::bind(lifetime_);
  Json arguments = Json::object();
  arguments["service_id"] = std::move(serviceId);
  (void)co_await invokeForContent(room_, "services", "restart", std::move(arguments));
}

}  // namespace tandrel
