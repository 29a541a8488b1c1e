#pragma once

// The room the feed scenes show: a test room server in this process in
// which Ann is the local participant, with storage (each scene puts the
// files it shows) and datasets. Made on first use; it lives as long as the
// program.

#include "scene_support.h"

#include "conversation/elements/thread_elements.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/document.h"

#include <memory>

namespace tandrel::chat::scenes {

struct SceneRoom {
  SceneRoom();

  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestStorageToolkit storage{host};
  testing::TestDatasetToolkit datasets{host};
  std::unique_ptr<RoomClient> client;
};

SceneRoom& sceneRoom();

// A thread document made in the scene (not synchronised): its `messages`.
struct SceneThread {
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  VornElementPtr list = document->root()->createChildElement("messages");

  // A message `ago` seconds before the scene clock's now.
  VornElementPtr add(const char* id, const char* author, const char* role, const QString& text, double ago) {
    return list->createChildElement("message", Json{{"id", id},
                                                    {"author_name", author},
                                                    {"role", role},
                                                    {"text", text.toStdString()},
                                                    {"created_at", secondsAgo(ago).toIso8601()}});
  }
  [[nodiscard]] std::vector<VornElementPtr> entries() const { return threadEntryElements(*document->root()); }
};

}  // namespace tandrel::chat::scenes
