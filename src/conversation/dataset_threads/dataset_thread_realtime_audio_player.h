#pragma once

// Continuous playback of an agent's spoken answer: chunks grouped into
// streams, repeated chunks dropped, WAV unwrapped, each stream's chunks kept
// in order on a chain of their own, one stream playing at a time. No failure
// of the output reaches the caller: a stream whose start failed stays silent.

#include "async/clock.h"
#include "async/future.h"
#include "async/work_chain.h"
#include "conversation/dataset_threads/realtime_audio_output.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tandrel::chat {

class DatasetThreadRealtimeAudioPlayer final {
public:
  // How long a stopped stream's late chunks are ignored.
  static constexpr auto kTombstone = std::chrono::seconds(30);

  explicit DatasetThreadRealtimeAudioPlayer(std::unique_ptr<RealtimeAudioOutput> output = createRealtimeAudioOutput());
  ~DatasetThreadRealtimeAudioPlayer();
  DatasetThreadRealtimeAudioPlayer(const DatasetThreadRealtimeAudioPlayer&) = delete;
  DatasetThreadRealtimeAudioPlayer& operator=(const DatasetThreadRealtimeAudioPlayer&) = delete;

  async::Future<void> start(const QString& streamId);
  async::Future<void> append(const QByteArray& bytes, const QString& streamId,
                             const std::optional<QString>& chunkId = std::nullopt,
                             const std::optional<QString>& mimeType = std::nullopt);
  async::Future<void> complete(const QString& streamId);
  async::Future<void> stop(const QString& streamId);
  async::Future<void> stopAll();
  // stopAll, then a last stop of the output (the thread is going away).
  async::Future<void> dispose();

  [[nodiscard]] const std::optional<QString>& activeStreamId() const { return activeStreamId_; }
  [[nodiscard]] bool isStopped(const QString& streamId) const { return stopped_.contains(streamId.trimmed()); }
  [[nodiscard]] RealtimeAudioOutput& output() { return *output_; }

private:
  async::Task<void> startTrimmed(QString id);
  async::Task<void> stopTrimmed(QString id);
  async::Task<void> appendStep(QByteArray bytes, QString id, QString mimeType);
  async::Task<void> completeStep(QString id);

  std::unique_ptr<RealtimeAudioOutput> output_;
  std::map<QString, async::WorkChain> pending_;
  std::set<QString> stopped_;
  std::set<QString> seenChunks_;
  std::map<QString, async::Timer> tombstones_;
  std::optional<QString> activeStreamId_;
  bool started_ = false;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::chat
