/*
 * Answers file requests from the storage toolkit's map at the time of each request, so files added
 * later are served too.
 */
#include "support/peers/stored_file_server.h"

namespace tandrel::testing {

void serveStoredFiles(TestAccountServer& http, const TestStorageToolkit& storage) {
  http.setResponder([&storage](const HttpRequest& request) -> std::optional<HttpAnswer> {
    const QByteArray prefix = "/files/";
    // Other paths fall through to the server's remaining answers.
    if (!request.path().startsWith(prefix)) return std::nullopt;
    // "/files/a/b.txt" looks up "a/b.txt".
    const auto found = storage.files.find(request.path().mid(prefix.size()).toStdString());
    if (found == storage.files.end()) return HttpAnswer::text(404, "not found");
    return HttpAnswer::text(200, found->second.data, QByteArray::fromStdString(found->second.mimeType));
  });
}

std::string storedFileUrl(const TestAccountServer& http, const std::string& path) {
  return http.baseUrl().toStdString() + "/files/" + path;
}

}  // namespace tandrel::testing
