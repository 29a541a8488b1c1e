/*
 * Plays spoken answers through one output, one stream at a time. append and complete queue their
 * work on the stream's own chain in pending_, so chunks and the end of a stream run in the order
 * they came, while start and stop act at once. activeStreamId_ and started_ say which stream holds
 * the output, and stopped_ keeps the ids whose late chunks are refused. Blank stream ids are
 * ignored throughout.
 */
#include "conversation/dataset_threads/dataset_thread_realtime_audio_player.h"

namespace tandrel::chat {

DatasetThreadRealtimeAudioPlayer::DatasetThreadRealtimeAudioPlayer(std::unique_ptr<RealtimeAudioOutput> output)
    : output_(std::move(output)) {}

DatasetThreadRealtimeAudioPlayer::~DatasetThreadRealtimeAudioPlayer() { lifetime_.end(); }

async::Future<void> DatasetThreadRealtimeAudioPlayer::start(const QString& streamId) {
  const QString id = streamId.trimmed();
  if (id.isEmpty()) return async::readyFuture();
  return startTrimmed(id);
}

async::Task<void> DatasetThreadRealtimeAudioPlayer::startTrimmed(QString id) {
  co_await async::bind(lifetime_);
  // A stream stopped within the tombstone time is not revived, and one already playing is not
  // started twice; appendStep relies on this, as it calls here for each chunk.
  if (stopped_.contains(id) || (activeStreamId_ == id && started_)) co_return;
  try {
    // Taking over the output stops the stream that held it, which also tombstones that stream: its
    // remaining chunks are dropped.
    if (activeStreamId_ && *activeStreamId_ != id) {
      auto stopping = stopTrimmed(*activeStreamId_);
      co_await stopping;
    }
    auto starting = output_->start(24000, 1);
    co_await starting;
    // Set after the output has started, so a failed start leaves this stream inactive and its next
    // chunk tries again.
    activeStreamId_ = id;
    started_ = true;
  } catch (...) {
    // A failed start leaves the stream silent.
  }
}

async::Future<void> DatasetThreadRealtimeAudioPlayer::append(const QByteArray& bytes, const QString& streamId,
                                                             const std::optional<QString>& chunkId,
                                                             const std::optional<QString>& mimeType) {
  const QString id = streamId.trimmed();
  if (bytes.isEmpty() || id.isEmpty() || stopped_.contains(id)) return async::readyFuture();
  const QString chunk = chunkId.value_or(QString()).trimmed();
  if (!chunk.isEmpty()) {
    if (seenChunks_.contains(chunk)) return async::readyFuture();
    // Marked when queued, not when played: a repeat that arrives while the first is still waiting
    // is dropped too. The set is shared by the streams and emptied by stopAll.
    seenChunks_.insert(chunk);
  }
  const std::weak_ptr<char> alive = lifetime_.weak();
  return pending_[id].add([this, alive, bytes, id, mime = mimeType.value_or(QString())]() -> async::Future<void> {
    if (alive.expired()) return async::readyFuture();
    return appendStep(bytes, id, mime);
  });
}

async::Task<void> DatasetThreadRealtimeAudioPlayer::appendStep(QByteArray bytes, QString id, QString mimeType) {
  co_await async::bind(lifetime_);
  try {
    // Checked again, because the stream may have been stopped while this chunk waited on the
    // chain.
    if (stopped_.contains(id)) co_return;
    auto starting = startTrimmed(id);
    co_await starting;
    const QByteArray pcm = pcmAudioBytes(bytes, mimeType);
    // An odd byte count, such as 481, is dropped whole. The stream is also inactive here when its
    // start failed or another took over during the wait.
    if (pcm.isEmpty() || pcm.size() % 2 != 0 || activeStreamId_ != id) co_return;
    auto appending = output_->append(pcm);
    co_await appending;
  } catch (...) {
    // The engine's failures stay here: the stream goes on with its next chunk.
  }
}

async::Future<void> DatasetThreadRealtimeAudioPlayer::complete(const QString& streamId) {
  const QString id = streamId.trimmed();
  if (id.isEmpty()) return async::readyFuture();
  const std::weak_ptr<char> alive = lifetime_.weak();
  return pending_[id].add([this, alive, id]() -> async::Future<void> {
    if (alive.expired()) return async::readyFuture();
    return completeStep(id);
  });
}

async::Task<void> DatasetThreadRealtimeAudioPlayer::completeStep(QString id) {
  co_await async::bind(lifetime_);
  pending_.erase(id);
  if (activeStreamId_ != id) co_return;
  // Cleared before the wait, so that a start arriving meanwhile does not take the ending stream
  // for a playing one.
  activeStreamId_.reset();
  started_ = false;
  try {
    auto completing = output_->complete();
    co_await completing;
  } catch (...) {
  }
}

async::Future<void> DatasetThreadRealtimeAudioPlayer::stop(const QString& streamId) {
  const QString id = streamId.trimmed();
  if (id.isEmpty()) return async::readyFuture();
  return stopTrimmed(id);
}

async::Task<void> DatasetThreadRealtimeAudioPlayer::stopTrimmed(QString id) {
  co_await async::bind(lifetime_);
  pending_.erase(id);
  // Done before the check for the active stream, so a stream that has not begun to play is
  // silenced as well.
  stopped_.insert(id);
  tombstones_[id] = async::Timer::singleShot(kTombstone, [this, id] {
    stopped_.erase(id);
    tombstones_.erase(id);  // last: destroys this timer's own callback
  });
  if (activeStreamId_ != id) co_return;
  activeStreamId_.reset();
  started_ = false;
  try {
    auto stopping = output_->stop();
    co_await stopping;
  } catch (...) {
  }
}

async::Future<void> DatasetThreadRealtimeAudioPlayer::stopAll() {
  // With no active stream the output is still told to stop.
  async::Future<void> stopping = activeStreamId_ ? stopTrimmed(*activeStreamId_) : output_->stop();
  pending_.clear();
  seenChunks_.clear();
  return stopping.catchError([](const std::exception_ptr&) {});
}

async::Future<void> DatasetThreadRealtimeAudioPlayer::dispose() {
  auto all = stopAll();
  all.ignore();
  return output_->stop().catchError([](const std::exception_ptr&) {});
}

}  // namespace tandrel::chat
