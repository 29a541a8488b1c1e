#pragma once

// Serves the files of a test storage toolkit over HTTP at
// "<server>/files/<path>", the addresses a room hands out as download
// addresses, so previews fetch them over real sockets.

#include "support/peers/test_account_server.h"
#include "support/peers/test_storage_toolkit.h"

#include <string>

namespace tandrel::testing {

// Answers GET "/files/<path>" with the stored file (404 for a missing one).
// `storage` must outlive `http`'s answers.
void serveStoredFiles(TestAccountServer& http, const TestStorageToolkit& storage);

// The address at which `serveStoredFiles` serves `path`.
[[nodiscard]] std::string storedFileUrl(const TestAccountServer& http, const std::string& path);

}  // namespace tandrel::testing
