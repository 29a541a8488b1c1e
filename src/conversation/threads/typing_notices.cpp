/*
 * Limits how often one thread screen announces typing, and sends the notices.
 */
#include "conversation/threads/typing_notices.h"

#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"

namespace tandrel::chat {

bool TypingNoticeThrottle::take(std::string_view path) {
  const auto now = async::now();
  if (path != path_) {
    path_ = std::string(path);
    last_.reset();
  }
  // A refused call leaves last_ alone, so steady typing cannot push the next notice back. With
  // last_ at 5.0 s, 5.4 s is refused; 6.0 s passes, and so does 4.9 s, after a clock set back.
  if (last_ && now.micros() - last_->micros() < kInterval.count() && now >= *last_) return false;
  last_ = now;
  return true;
}

int sendTypingNotices(RoomClient& room, const std::vector<ParticipantPtr>& participants, const std::string& path) {
  const auto& local = room.localParticipant();
  int sent = 0;
  for (const auto& participant : participants) {
    if (!participant || (local && participant->id() == local->id())) continue;
    // Only announces state: nobody waits for it or hears of its failure.
    room.messaging().sendMessage(participant, "typing", Json{{"path", path}}).ignore();
    ++sent;
  }
  return sent;
}

}  // namespace tandrel::chat
