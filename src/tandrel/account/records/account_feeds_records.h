#pragma once

// Feeds: streams of JSON messages of a project, and subscriptions that write
// a feed's messages as files into a folder of a room's storage.

#include "core/timestamp.h"
#include "tandrel/common/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct Feed {
  std::string id;
  std::string projectId;
  Timestamp created;
  std::string name;
  std::string description;
  std::string visibility = "private";  // set at creation only
  bool paused = false;
  TextMap annotations;
  std::optional<Json> messageSchema;  // kept unchanged

  [[nodiscard]] static Feed fromJson(const Json& object);
  // All nine keys; "message_schema" null when there is none.
  [[nodiscard]] Json toJson() const;
  bool operator==(const Feed&) const = default;
};

struct FeedsPage {
  std::vector<Feed> feeds;
  std::int64_t total = 0;

  [[nodiscard]] static FeedsPage fromJson(const Json& object);
};

struct FeedSubscription {
  std::string id;
  std::string feedId;
  std::string projectId;
  std::string room;  // the room's name
  std::optional<std::string> roomId;
  std::string path;  // the storage folder that receives the messages
  std::optional<std::string> filenameDatetimeFormat;
  Timestamp created;
  TextMap annotations;

  [[nodiscard]] static FeedSubscription fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const FeedSubscription&) const = default;
};

}  // namespace tandrel
