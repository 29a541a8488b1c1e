/*
 * Checks how a room name becomes the last path segment of the room's WebSocket address. Every case
 * starts from the same fixed configuration and only builds the URL, without connecting. One table
 * pairs names with their exact encoded addresses; the other test lists names that must be refused.
 */
#include "session/room/room_address.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TandrelConfig config() {
  TandrelConfig::Values values;
  values.apiUrl = "https://api.example.test";
  values.websocketUrl = "wss://api.example.test";
  return TandrelConfig(values);
}

TEST(RoomAddressTest, TheNameIsOneEncodedSegment) {
  const struct {
    const char* name;
    const char* address;
  } cases[] = {
      {"lobby", "wss://api.example.test/rooms/lobby"},
      {"a/b", "wss://api.example.test/rooms/a%2Fb"},
      {"a..b", "wss://api.example.test/rooms/a..b"},
      {"x?y#z", "wss://api.example.test/rooms/x%3Fy%23z"},
      {"50% off", "wss://api.example.test/rooms/50%25%20off"},
      {"caf\xc3\xa9", "wss://api.example.test/rooms/caf%C3%A9"},
  };
  for (const auto& c : cases) {
    const QUrl url = roomWebSocketUrl(config(), c.name);
    EXPECT_EQ(url.toEncoded().toStdString(), c.address) << c.name;
    // Checked apart from the address: a "/", "?" or "#" in a name must not move the host's
    // boundary.
    EXPECT_EQ(url.host().toStdString(), "api.example.test") << c.name;
  }
}

TEST(RoomAddressTest, EmptyNamesDotStepsAndControlCharactersAreRefused) {
  // "." and ".." are path steps that URL handling may resolve away, while dots inside a name, as
  // in "a..b", are fine.
  for (const char* name : {"", ".", "..", "a\nb", "tab\there", "\x7f"}) {
    EXPECT_THROW((void)roomWebSocketUrl(config(), name), ArgumentError) << name;
  }
}

}  // namespace
}  // namespace tandrel::studio
