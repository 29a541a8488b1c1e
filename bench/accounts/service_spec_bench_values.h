#pragma once

// The specification both service benchmarks read: about `bytes` of YAML.

#include "tandrel/specs/service_spec.h"
#include "yaml/yaml_writer.h"

#include <string>

namespace tandrel::bench {

// A service of about `bytes` of YAML: ports with endpoints and annotations.
inline Json serviceSpecBenchJson(std::size_t bytes) {
  Json spec = {{"version", "v1"}, {"kind", "Service"}, {"id", "svc-bench"},
               {"metadata", {{"name", "bench"}, {"description", "A service with many ports"}, {"annotations", Json::object()}}},
               {"container", {{"image", "registry.example.com/bench/service:1.0"}}}};
  Json ports = Json::array();
  // Ten ports at a time, until the text has the size asked for.
  const auto sizeWith = [&spec](const Json& listed) {
    Json whole = spec;
    whole["ports"] = listed;
    return dumpYaml(whole).size();
  };
  for (int i = 0; i % 10 != 0 || sizeWith(ports) < bytes; ++i) {
    ports.push_back({{"num", 8000 + i},
                     {"type", "http"},
                     {"annotations", {{"team", "platform"}, {"note", "port " + std::to_string(i) + " of the bench"}}},
                     {"endpoints", Json::array({Json{{"path", "/mcp/" + std::to_string(i)},
                                                     {"mcp", {{"label", "tools-" + std::to_string(i)},
                                                              {"description", "Tools served on this port"}}}}})}});
  }
  spec["ports"] = ports;
  return spec;
}

}  // namespace tandrel::bench
