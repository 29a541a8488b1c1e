#pragma once

// One page of a project's or a room's services.

#include "tandrel/specs/service_spec.h"

#include <cstdint>
#include <vector>

namespace tandrel {

struct TandrelServicesPage {
  std::vector<ServiceSpec> services;
  std::int64_t total = 0;

  // Items under "services" read as specifications; non-objects skipped.
  [[nodiscard]] static TandrelServicesPage fromJson(const Json& object);
};

}  // namespace tandrel
