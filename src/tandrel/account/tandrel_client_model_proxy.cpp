// Model-proxy loggers, usage and access; pricing; the project settings file.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Sends the requests for loggers, usage, access, pricing and one settings file, and turns each
// answer into a record, a plain value or nothing. Every method builds its request, passes it to
// send and handles the answer in a continuation that looks at the status before it reads the body.
// Where a 403 or 404 has an exception of its own, that test stands ahead of judge, which handles
// the remaining statuses. The two storage methods share this path, so that what upload writes is
// what download asks for.
constexpr const char* kSettingsPath = ".tandrel/project-settings.json";

// Create and update both take their body from here, so the two requests cannot drift apart in
// their member names. A new logger setting has to be added here and to both signatures.
Json loggerBody(const std::string& destinationFeedId, const std::string& filterExpression, bool paused,
                const TextMap& annotations) {
  const Json body = RecordWriter()
                          .always("destination_feed_id", destinationFeedId)
                          .always("filter_expression", filterExpression)
                          .always("paused", paused)
                          .always("annotations", annotations)
                          .take();
  return body;
}

}  // namespace

// Each entry under "loggers" is turned into a record by LlmLogger::fromJson, once the status has
// been judged.
async::Future<std::vector<LlmLogger>> Tandrel::listLlmLoggers(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/llm-loggers"))).then([](const HttpResponse& r) {
    judge(r, "Failed to list LLM loggers. Status code: ");
    return lenient::account::readItems<LlmLogger>(r.object(), "loggers", LlmLogger::fromJson);
  });
}

// Returns the logger as the service describes it, not as the arguments gave it, so values set by
// the service are in the result.
async::Future<LlmLogger> Tandrel::createLlmLogger(const std::string& projectId, const std::string& destinationFeedId,
                                                  const std::string& filterExpression, bool paused,
                                                  const TextMap& annotations) const {
  return send(postRequest(projectUrl(projectId, "/llm-loggers"),
                          loggerBody(destinationFeedId, filterExpression, paused, annotations)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to create LLM logger. Status code: ");
        const Json answer = r.object();
        // The record is nested: an answer of the form {"logger": {...}} is expected, and the inner
        // object is what fromJson reads.
        return LlmLogger::fromJson(json::reqObject(answer, "logger"));
      });
}

// Sends the same four members as a create, so a caller changing just paused must still pass the
// feed, the filter and the annotations. The answer is judged by its status and no record is
// returned.
async::Future<void> Tandrel::updateLlmLogger(const std::string& projectId, const std::string& loggerId,
                                             const std::string& destinationFeedId,
                                             const std::string& filterExpression, bool paused,
                                             const TextMap& annotations) const {
  return send(putRequest(projectUrl(projectId, "/llm-loggers/" + seg(loggerId)),
                         loggerBody(destinationFeedId, filterExpression, paused, annotations)))
      .then(judgeOnly("Failed to update LLM logger. Status code: "));
}

async::Future<void> Tandrel::deleteLlmLogger(const std::string& projectId, const std::string& loggerId) const {
  return send(deleteRequest(projectUrl(projectId, "/llm-loggers/" + seg(loggerId))))
      .then(judgeOnly("Failed to delete LLM logger. Status code: "));
}

// Turns the two times into text and leaves the request and its error handling to the overload
// below.
async::Future<std::vector<Json>> Tandrel::getCurrentUserLlmProxyUsage(const std::string& projectId, Timestamp start,
                                                                      Timestamp end,
                                                                      const std::string& interval) const {
  // Timestamps are UTC, so the window goes out with a "Z" zone.
  return getCurrentUserLlmProxyUsage(projectId, start.toIso8601(), end.toIso8601(), interval);
}

// The two texts go into the query as they are given, with no check of their form or order here. A
// caller with local times decides on the zone, if any, that they carry.
async::Future<std::vector<Json>> Tandrel::getCurrentUserLlmProxyUsage(const std::string& projectId,
                                                                      const std::string& localStart,
                                                                      const std::string& localEnd,
                                                                      const std::string& interval) const {
  return send(getRequest(projectUrl(projectId, "/llm-proxy/usage"),
                         {{"start", localStart}, {"end", localEnd}, {"interval", interval}}))
      .then([](const HttpResponse& r) {
        // Tested before judge so that a missing right to the proxy reaches the caller as
        // ForbiddenException and can be told apart from other failures.
        if (r.status == 403) {
          throw ForbiddenException(
              failureText(r, "User does not have LLM proxy access to this project. Status code: "));
        }
        judge(r, "Failed to retrieve current user LLM proxy usage. Status code: ");
        return lenient::account::objectsUnder(r.object(), "usage");
      });
}

// Asks the same "/role" address as getProjectRole and reads one member of the answer. A 403 throws
// and does not give false: no access to the project is a different result from a member without
// proxy access.
async::Future<bool> Tandrel::canUseLlmProxy(const std::string& projectId) const {
  return send(getRequest(projectUrl(projectId, "/role"))).then([](const HttpResponse& r) {
    if (r.status == 403) {
      throw ForbiddenException(failureText(r, "User does not have access to this project. Status code: "));
    }
    judge(r, "Failed to check llm proxy access. Status code: ");
    // An answer without the member counts as no access.
    return json::optBool(r.object(), "can_use_llm_proxy").value_or(false);
  });
}

async::Future<Json> Tandrel::getPricing() const {
  return send(getRequest(url("/pricing"))).then(judgedObject("Failed to get pricing data. Status code: "));
}

// The path is fixed, so a project has one such file as far as this method goes. The bytes are
// passed on as given, without being parsed as settings.
async::Future<void> Tandrel::upload(const QByteArray& bytes, const std::string& projectId) const {
  return send(bytesPostRequest(url("/projects/" + seg(projectId) + "/storage/upload"), {{"path", kSettingsPath}}, bytes))
      .then(judgeOnly("Request failed.Status code: "));
}

// Gives back the body as raw bytes; reading them as JSON is left to the caller.
async::Future<QByteArray> Tandrel::download(const std::string& projectId) const {
  return send(getRequest(url("/projects/" + seg(projectId) + "/storage/download"), {{"path", kSettingsPath}}))
      .then([](const HttpResponse& r) {
        // A project whose settings file is not there yet can be told from a failed request by this
        // exception, so it must stay ahead of judge.
        if (r.status == 404) throw NotFoundException("file was not found");
        judge(r, "Request failed.Status code: ");
        return r.body;
      });
}

}  // namespace tandrel
