#pragma once

// The container table's texts and order: state, ports, bytes and CPU as the
// table and the details panel show them, the name shown for a container
// without one, and the sort order of the listing.

#include "tandrel/services/containers_records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::devtools {

// The state; "EXITED (<code>)" for "EXITED" with an exit status.
[[nodiscard]] QString formatContainerState(const RoomContainer& container);
// "<container port> -> <host port>", joined by ", "; "" without ports.
[[nodiscard]] QString formatContainerPorts(const RoomContainer& container);
// "512 B", "1.5 KiB", "10 KiB", "5.0 GiB" (GiB is the largest unit); "—"
// when absent.
[[nodiscard]] QString formatContainerBytes(std::optional<std::int64_t> bytes);
// "0.25 cores"; "—" when absent.
[[nodiscard]] QString formatContainerCpu(std::optional<std::int64_t> nanoCores);
// The first 12 characters of an id (the whole id when shorter).
[[nodiscard]] QString shortContainerId(const std::string& id);
// The name when present and not empty, else the short id.
[[nodiscard]] QString containerShownName(const RoomContainer& container);

// Sort keys, lower-cased: the name when its trimmed form is not empty (the
// name itself is the key), else the id; the image; the starter's name.
[[nodiscard]] QString containerSortName(const RoomContainer& container);
[[nodiscard]] QString containerSortImage(const RoomContainer& container);
[[nodiscard]] QString containerSortStartedBy(const RoomContainer& container);
// By name, image, starter and id, each by code units.
void sortContainers(std::vector<RoomContainer>& containers);

}  // namespace tandrel::devtools
