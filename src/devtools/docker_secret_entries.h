#pragma once

// The registry credentials of the image-pull dialog as the editor holds
// them: each entry with a key of its own that stays with it while others
// are added or removed, so that a card always edits the entry it shows.
// Credentials carry passwords: nothing here logs or prints them.

#include "tandrel/services/containers_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::devtools {

// A credential with some of its four texts replaced.
struct SecretCopy {
  [[nodiscard]] static DockerSecret copyWith(const DockerSecret& secret, std::optional<std::string> username,
                                             std::optional<std::string> password, std::optional<std::string> registry,
                                             std::optional<std::string> email);
};

class DockerSecretEntries final {
public:
  using Key = std::uint64_t;
  struct Entry {
    Key key;
    DockerSecret secret;
  };

  explicit DockerSecretEntries(const std::vector<DockerSecret>& initial = {});

  // Appends an empty credential; its key.
  Key addEmpty();
  // Replaces the credential of `key`; false when no entry has it.
  bool update(Key key, DockerSecret secret);
  // Removes the entry of `key`; false when no entry has it.
  bool remove(Key key);

  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] const DockerSecret* find(Key key) const;
  // The credentials in display order.
  [[nodiscard]] std::vector<DockerSecret> secrets() const;

private:
  std::vector<Entry> entries_;
  Key next_ = 1;
};

}  // namespace tandrel::devtools
