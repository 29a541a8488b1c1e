#pragma once

// DocumentConnection: the state machine behind a document connection scope
// (the view is DocumentConnectionScope in components/room_scope). It opens
// one synchronized document of a room by its storage path through the
// room's sync client, tries again after 0.5 s, doubling up to 60 s (on the
// current clock), for as long as it lives, and closes the path when it goes.
// While it retries, `error` holds the last failure; every failure writes
// "Retrying to open document: <path> (<retry>)" to the log.
//
// A change of room or path (`update`) closes the old path on the old room
// (without waiting) and opens anew; a change of schema alone does nothing.
// Every open run carries a generation; a document that a stale run opens is
// closed again at once. Close failures are ignored. The room client must
// outlive the connection.

#include "async/clock.h"
#include "async/future.h"
#include "core/change_emitter.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/schema.h"

#include <exception>
#include <optional>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class DocumentConnection final : public ChangeEmitter {
public:
  static constexpr async::Duration kRetryBase = std::chrono::milliseconds(500);
  static constexpr async::Duration kRetryCap = std::chrono::seconds(60);

  DocumentConnection(RoomClient& room, std::string path, std::optional<VornSchema> schema = std::nullopt);
  // Disposes.
  ~DocumentConnection() override;
  DocumentConnection(const DocumentConnection&) = delete;
  DocumentConnection& operator=(const DocumentConnection&) = delete;

  // When the scope is first shown: opens the document. Once only.
  void start();
  // The scope was given other parameters.
  void update(RoomClient& room, std::string path, std::optional<VornSchema> schema = std::nullopt);
  // When the scope goes: stops the runs and closes the current path.
  void dispose();

  [[nodiscard]] const VornDocumentPtr& document() const { return document_; }
  [[nodiscard]] std::exception_ptr error() const { return error_; }
  [[nodiscard]] RoomClient& room() const { return *room_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int generation() const { return generation_; }

  // The wait after `retry` failed opens (counting from 0): 0.5 s doubled
  // `retry` times, at most 60 s.
  [[nodiscard]] static async::Duration retryDelay(int retry);

private:
  async::Task<void> startSync();
  [[nodiscard]] bool isStale(int generation) const { return disposed_ || generation != generation_; }

  RoomClient* room_;
  std::string path_;
  std::optional<VornSchema> schema_;
  VornDocumentPtr document_;
  std::exception_ptr error_;
  int generation_ = 0;
  bool started_ = false;
  bool disposed_ = false;
  async::Lifetime lifetime_;
};

// Asks the room's sync client to close the path, ignoring every failure.
void closeDocumentQuietly(RoomClient& room, const std::string& path);

}  // namespace tandrel::studio
