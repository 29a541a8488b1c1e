#include "conversation/attachments/local_file_stream.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace tandrel::chat {

namespace {

struct LocalFileReader {
  QString path;
  // Made when the stream is listened to: a folder's thousands of streams
  // cost little until they are read.
  std::unique_ptr<QFile> file;
  async::StreamController<QByteArray> out;
  bool cancelled = false;

  void fail(const QString& reason) {
    out.addError(FileReadError(QStringLiteral("Cannot read %1: %2").arg(path, reason).toStdString()));
    out.close();
  }

  void open() {
    if (QFileInfo(path).isDir()) return fail(QStringLiteral("it is a folder"));
    file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) return fail(file->errorString());
  }

  // One chunk now, the next on a later turn of the loop.
  static void readNext(const std::shared_ptr<LocalFileReader>& self) {
    if (self->cancelled || self->out.isClosed()) return;
    const QByteArray chunk = self->file->read(kLocalFileChunkSize);
    if (chunk.isEmpty()) {
      if (self->file->error() != QFileDevice::NoError) return self->fail(self->file->errorString());
      self->file->close();
      self->out.close();
      return;
    }
    self->out.add(chunk);
    // The next chunk once this one is taken (a reader that holds a window
    // pauses its listener when the window is full), on a later turn.
    // Weakly: the stream handed out owns the reader.
    std::weak_ptr<LocalFileReader> weak = self;
    self->out.delivered().listen([weak](const async::Future<void>&) {
      auto reader = weak.lock();
      if (!reader || reader->cancelled || reader->out.isClosed()) return;
      QTimer::singleShot(0, [reader] { readNext(reader); });
    });
  }
};

}  // namespace

async::Stream<QByteArray> openLocalFileStream(const QString& path) {
  auto reader = std::make_shared<LocalFileReader>();
  reader->path = path;
  std::weak_ptr<LocalFileReader> weak = reader;
  reader->out.setOnListen([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->open();
    if (!self->out.isClosed()) QTimer::singleShot(0, [self] { LocalFileReader::readNext(self); });
  });
  reader->out.setOnCancel([weak] {
    if (auto self = weak.lock()) {
      self->cancelled = true;
      if (self->file) self->file->close();
    }
  });
  // The reader's own stream refers to it weakly; the stream handed out owns
  // it through the pass-through below, so a stream dropped unread leaves
  // nothing behind.
  return reader->out.stream().map([reader](const QByteArray& chunk) { return chunk; });
}

}  // namespace tandrel::chat
