#pragma once

// The standard reason phrase of an HTTP status, for the raw test peers.

#include <QByteArray>

namespace tandrel::testing {

[[nodiscard]] QByteArray httpStatusPhrase(int status);

}  // namespace tandrel::testing
