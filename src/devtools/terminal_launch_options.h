#pragma once

// What the terminal launch dialog returns, and how its rows become it: the
// command exactly as typed, and the room and image mounts of the rows that
// were filled in (a list left empty is absent, and with both empty so are
// the mounts). Row texts are trimmed; a row left blank is skipped.

#include "tandrel/specs/container_spec.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace tandrel::devtools {

struct TerminalLaunchOptions {
  QString command;
  std::optional<ContainerMountSpec> mounts;
  bool operator==(const TerminalLaunchOptions&) const = default;
};

// A row of "Room Mounts": a new one starts writable.
struct EditableRoomMount {
  QString path;
  QString subpath;
  bool readOnly = false;
};

// A row of "Image Mounts": a new one starts read-only.
struct EditableImageMount {
  QString image;
  QString path;
  bool readOnly = true;
};

inline constexpr const char* kRoomMountPathRequired = "Room mount path is required.";
inline constexpr const char* kImageMountIncomplete = "Image mounts require both an image and a path.";

// The options, or the text of the first row that cannot be sent.
[[nodiscard]] std::variant<TerminalLaunchOptions, QString> buildTerminalLaunchOptions(
    const QString& command, const std::vector<EditableRoomMount>& roomMounts,
    const std::vector<EditableImageMount>& imageMounts);

}  // namespace tandrel::devtools
