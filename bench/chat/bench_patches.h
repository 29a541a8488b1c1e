#pragma once

// Patches of a given size as agents write them, for the chat benchmarks.

#include <cstddef>
#include <string>

namespace tandrel::bench {

// An envelope editing many files, each with a hunk of unchanged, removed and
// added lines, some of them beginning with "--" and "++"; at least `size`
// bytes.
inline std::string patchEnvelope(std::size_t size) {
  std::string patch = "*** Begin Patch\n";
  for (int file = 0; patch.size() < size; ++file) {
    patch += "*** Update File: src/module" + std::to_string(file) + "/file.py\n@@ def handler():\n";
    for (int line = 0; line < 8; ++line) {
      patch += "     unchanged = compute(" + std::to_string(line) + ")\n";
      patch += "-    old_value = legacy(" + std::to_string(line) + ")  # -- note\n";
      patch += "+    new_value = modern(" + std::to_string(line) + ")  # ++ note\n";
    }
  }
  return patch + "*** End Patch\n";
}

}  // namespace tandrel::bench
