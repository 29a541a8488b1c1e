#pragma once

// The in-process link between App and the plugins: two BinaryMessenger ends,
// App's and the platform's, each delivering to the other's handlers. The
// engine view owns one; deliveries and replies still queued when it goes are
// dropped.

#include "engine/binary_messenger.h"

#include <QObject>

#include <memory>

namespace tandrel::engine {

class EngineMessenger final : public QObject {
public:
  EngineMessenger();
  ~EngineMessenger() override;

  // The end App sends on and handles calls from the plugins on.
  [[nodiscard]] BinaryMessenger& appEnd();
  // The end the plugins send on and handle App's calls on.
  [[nodiscard]] BinaryMessenger& platformEnd();

private:
  class End;
  std::unique_ptr<End> app_;
  std::unique_ptr<End> platform_;
};

}  // namespace tandrel::engine
