// Services of a project and of a room, creation from templates, discovery
// and rendering of templates.

#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

// Used for creation only, where the id comes from the answer. toJson returns a separate JSON
// value, so erasing the key leaves the caller's spec untouched, and erasing a key that is not
// there does nothing.
Json creationJson(const ServiceSpec& spec) {
  Json json = spec.toJson();
  json.erase("id");
  return json;
}

// Creation from a template and rendering send this same body, so a template and its values can be
// tried with renderTemplate and then passed unchanged to a create call.
Json templateBody(const std::string& templateText, const TextMap& values) {
  const Json body = RecordWriter()
                          .always("template", templateText)
                          .always("values", values)
                          .take();
  return body;
}

// Common base for the room variants. Calls for a single service append "/" and the service id.
std::string roomServices(const std::string& roomName) { return "/rooms/" + seg(roomName) + "/services"; }

// For answers that contain a complete service. The closure stores only the pointer to the message,
// so callers must pass text that lives until the response arrives, such as a literal.
auto readService(const char* failure) {
  return [failure](const HttpResponse& r) {
    judge(r, failure);
    return ServiceSpec::fromJson(r.object());
  };
}

// Shared by the project and room listings; the same lifetime rule holds for failure as in
// readService.
auto readServicesPage(const char* failure) {
  return [failure](const HttpResponse& r) {
    judge(r, failure);
    return TandrelServicesPage::fromJson(r.object());
  };
}

}  // namespace

async::Future<TandrelServicesPage> Tandrel::listServicesPage(const std::string& projectId, std::int64_t count,
                                                             std::int64_t offset) const {
  return send(getRequest(projectUrl(projectId, "/services"), countQuery(count, offset)))
      .then(readServicesPage("Failed to list project services keys. Status code: "));
}

async::Future<TandrelServicesPage> Tandrel::listRoomServicesPage(const std::string& projectId,
                                                                 const std::string& roomName, std::int64_t count,
                                                                 std::int64_t offset) const {
  return send(getRequest(projectUrl(projectId, roomServices(roomName)), countQuery(count, offset)))
      .then(readServicesPage("Failed to list room services keys. Status code: "));
}

// Yields the service as the answer describes it, including an id if the answer has one, and not
// the spec that was passed in.
async::Future<ServiceSpec> Tandrel::createService(const std::string& projectId, const ServiceSpec& spec) const {
  return send(postRequest(projectUrl(projectId, "/services"), creationJson(spec)))
      .then(readService("Request failed.Status code: "));
}

// Unlike createService, this reads nothing but the "id" from the answer. A caller who needs the
// full service has to get it another way.
async::Future<std::string> Tandrel::createRoomService(const std::string& projectId, const std::string& roomName,
                                                      const ServiceSpec& spec) const {
  return send(postRequest(projectUrl(projectId, roomServices(roomName)), creationJson(spec)))
      .then([](const HttpResponse& r) {
        judge(r, "Request failed.Status code: ");
        return json::reqString(r.object(), "id");
      });
}

// serviceId alone selects the service in the path. The spec goes out as toJson gives it, without
// the id removal done at creation, so an id set in the spec should agree with serviceId.
async::Future<ServiceSpec> Tandrel::updateService(const std::string& projectId, const std::string& serviceId,
                                                  const ServiceSpec& spec) const {
  return send(putRequest(projectUrl(projectId, "/services/" + seg(serviceId)), spec.toJson()))
      .then(readService("Request failed.Status code: "));
}

// The room variant sends the same kind of body as updateService but only judges the answer, so no
// updated spec comes back.
async::Future<void> Tandrel::updateRoomService(const std::string& projectId, const std::string& roomName,
                                               const std::string& serviceId, const ServiceSpec& spec) const {
  return send(putRequest(projectUrl(projectId, roomServices(roomName) + "/" + seg(serviceId)), spec.toJson()))
      .then(judgeOnly("Request failed.Status code: "));
}

async::Future<void> Tandrel::deleteService(const std::string& projectId, const std::string& serviceId) const {
  return send(deleteRequest(projectUrl(projectId, "/services/" + seg(serviceId))))
      .then(judgeOnly("Failed to delete project serviceStatus code: "));
}

async::Future<void> Tandrel::deleteRoomService(const std::string& projectId, const std::string& roomName,
                                               const std::string& serviceId) const {
  return send(deleteRequest(projectUrl(projectId, roomServices(roomName) + "/" + seg(serviceId))))
      .then(judgeOnly("Failed to delete room serviceStatus code: "));
}

// Posts to the same address as createService; what differs is the body, which has "template" and
// "values" instead of the service's own fields.
async::Future<ServiceSpec> Tandrel::createServiceFromTemplate(const std::string& projectId,
                                                              const std::string& templateText,
                                                              const TextMap& values) const {
  return send(postRequest(projectUrl(projectId, "/services"), templateBody(templateText, values)))
      .then(readService("Failed to create service from template. Status code: "));
}

// Returns the whole service, whereas createRoomService returns just an id, so the two are not
// interchangeable for callers.
async::Future<ServiceSpec> Tandrel::createRoomServiceFromTemplate(const std::string& projectId,
                                                                  const std::string& roomName,
                                                                  const std::string& templateText,
                                                                  const TextMap& values) const {
  return send(postRequest(projectUrl(projectId, roomServices(roomName)), templateBody(templateText, values)))
      .then(readService("Failed to create room service from template. Status code: "));
}

// Built with url and not projectUrl, because discovery takes no project. The fixed "format" value
// goes with the parser below, which expects a ServiceTemplateSpec.
async::Future<ServiceTemplateSpec> Tandrel::discoverMcpServiceTemplate(const std::string& address) const {
  const Json body = RecordWriter()
                          .always("url", address)
                          .always("format", "template")
                          .take();
  return send(postRequest(url("/mcp/discover"), body)).then([](const HttpResponse& r) {
    judge(r, "Failed to discover MCP service template. Status code: ");
    return ServiceTemplateSpec::fromJson(r.object());
  });
}

// Needs no project and returns a template spec, not a service. It tests the status itself instead
// of calling judge, so that status 400 can be handled apart from other failures.
async::Future<ServiceTemplateSpec> Tandrel::renderTemplate(const std::string& templateText,
                                                           const TextMap& values) const {
  return send(postRequest(url("/templates/render"), templateBody(templateText, values)))
      .then([](const HttpResponse& r) {
        // The comparison is strict so that 400 falls through to the next line: 404 or 500 goes to
        // fail, 400 does not.
        if (r.status > 400) fail(r, "Failed to render template. Status code: ");
        // For 400 the exception text is the answer's own "error" string, without the generic
        // prefix, so callers see the message about their template.
        if (r.status == 400) throw TandrelException(json::reqString(r.object(), "error"));
        return ServiceTemplateSpec::fromJson(r.object());
      });
}

}  // namespace tandrel
