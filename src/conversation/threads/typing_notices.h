#pragma once

// "typing" notices of one thread screen to the thread's other online
// members. Receivers keep a sender typing for a second after each notice,
// so one notice a second while the user types is all they need: the first
// change sends at once, later changes within the second send nothing.

#include "async/clock.h"
#include "core/timestamp.h"
#include "tandrel/room/participant.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class TypingNoticeThrottle final {
public:
  static constexpr async::Duration kInterval = std::chrono::seconds(1);

  // Whether a notice for the thread goes now (on the async clock); another
  // path starts over.
  [[nodiscard]] bool take(std::string_view path);

private:
  std::string path_;
  std::optional<Timestamp> last_;
};

// Sends {"path"} as "typing" to each participant other than the room's
// local one, without waiting; failures are dropped. The number sent.
int sendTypingNotices(RoomClient& room, const std::vector<ParticipantPtr>& participants, const std::string& path);

}  // namespace tandrel::chat
