#pragma once

// A scripted desktop updater: each check and restart waits for the test to
// answer it, and the calls are counted.

#include "desktop_updater/desktop_update_platform.h"

#include <deque>



namespace tandrel::testing {

class FakeUpdatePlatform final : public studio::DesktopUpdatePlatform {
public:
  async::Future<std::optional<studio::DesktopUpdateInfo>> checkAndDownloadUpdate(const studio::DesktopUpdateConfig& config) override {
    lastArguments = config.toMethodChannelValue();
    checks.emplace_back();
    return checks.back().future();
  }
  async::Future<void> restartToUpdate() override {
    restarts.emplace_back();
    return restarts.back().future();
  }

  // Answers the oldest open check with a result map (null: no update) and
  // runs what follows from it.
  void answerCheck(const Json& result) {
    auto completer = takeCheck();
    if (result.is_null()) {
      completer.complete(std::optional<studio::DesktopUpdateInfo>());
    } else {
      completer.complete(std::optional(studio::DesktopUpdateInfo::fromMethodChannelValue(result)));
    }
    async::drainMicrotasks();
  }
  void failCheck(std::exception_ptr error) {
    takeCheck().completeError(std::move(error));
    async::drainMicrotasks();
  }
  void answerRestart(std::exception_ptr error = nullptr) {
    auto completer = restarts.front();
    restarts.pop_front();
    if (error) {
      completer.completeError(error);
    } else {
      completer.complete();
    }
    async::drainMicrotasks();
  }

  std::deque<async::Completer<std::optional<studio::DesktopUpdateInfo>>> checks;
  std::deque<async::Completer<void>> restarts;
  std::size_t checkCalls() const { return checkCount_ + checks.size(); }
  Json lastArguments;

private:
  async::Completer<std::optional<studio::DesktopUpdateInfo>> takeCheck() {
    auto completer = checks.front();
    checks.pop_front();
    ++checkCount_;
    return completer;
  }
  std::size_t checkCount_ = 0;
};

}  // namespace tandrel::testing
