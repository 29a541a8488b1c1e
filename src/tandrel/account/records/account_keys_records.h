#pragma once

// The answer to creating a project API key.

#include "core/json.h"

#include <string>

namespace tandrel {

struct ApiKeyInfo {
  std::string name;
  std::string value;  // the new key itself; shown once, never logged

  // "id" (not kept), "name" and "value" required; "description" text or
  // null (not kept).
  [[nodiscard]] static ApiKeyInfo fromJson(const Json& object);
};

}  // namespace tandrel
