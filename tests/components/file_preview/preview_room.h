#pragma once

// A room for preview tests: the test room server's storage toolkit, and an
// HTTP server that serves the stored files at the addresses "download_url"
// hands out ("<server>/files/<path>"), so previews fetch over real sockets.

#include "engine/method_channel.h"
#include "support/fake_app_context.h"
#include "support/peers/stored_file_server.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/room_client_fixture.h"

#include <QImage>

#include <string>
#include <vector>

namespace tandrel::studio {

class PreviewRoomTest : public testing::RoomClientFixture {
protected:
  PreviewRoomTest() {
    storage.downloadUrl = [this](const std::string& path) {
      ++addressLookups;
      return testing::storedFileUrl(http, path);
    };
    testing::serveStoredFiles(http, storage);
    engine::MethodChannel("tandrel/url_launcher", context.platform())
        .setMethodCallHandler([this](const engine::MethodCall& call) {
          launched.push_back(call.arguments.at("url").get<std::string>());
          return async::Future<Json>::value(true);
        });
  }

  [[nodiscard]] QUrl fileUrl(const std::string& path) const {
    return QUrl(QString::fromStdString(testing::storedFileUrl(http, path)));
  }

  testing::FakeAppContext context;
  engine::ScopedAppBinding binding{context};
  testing::TestStorageToolkit storage{host};
  testing::TestAccountServer http;
  int addressLookups = 0;
  std::vector<std::string> launched;
};

// Encoded pictures made in the test.
[[nodiscard]] QByteArray encodedImage(QSize size, const char* format, QColor fill = Qt::red);
[[nodiscard]] QByteArray svgPicture(QSize size);

}  // namespace tandrel::studio
