#pragma once

// A test suite that shares one node peer between its tests. The peer starts
// once for the suite; without node the tests are skipped, and a peer that
// did not start fails each test with the reason.

#include <QStandardPaths>
#include <gtest/gtest.h>

#include <string>

namespace tandrel::testing {

// `Peer` has a default constructor and `bool start(std::string& problem)`.
template <class Peer>
class SharedNodePeerSuite : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    peer_ = new Peer();
    if (!peer_->start(problem_)) {
      delete peer_;
      peer_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    if (peer_) return;
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) GTEST_SKIP() << problem_;
    FAIL() << problem_;
  }
  // Whether SetUp let the test go on; derived fixtures check it first.
  [[nodiscard]] bool peerReady() const { return peer_ != nullptr && !IsSkipped() && !HasFailure(); }
  static Peer& peer() { return *peer_; }

  static inline Peer* peer_ = nullptr;
  static inline std::string problem_;
};

}  // namespace tandrel::testing
