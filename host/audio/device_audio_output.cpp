/*
 * Plays the mix on the system's default output device. The sink pulls bytes from a read-only
 * device, which has the mixer render floats and converts them to the sample format the audio
 * device accepted. Opening picks that format, builds the output, starts the sink at once and hands
 * the output back only if no error shows. A later stop with an error is passed to the failure
 * callback through the event loop. The mixer is held by reference, so it must outlive the output.
 */
#include "host/audio/audio_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cstring>

namespace tandrel::audio {

namespace {

// The mix as a sequential device the sink pulls from; it never runs dry.
class MixSource final : public QIODevice {
public:
  MixSource(Mixer& mixer, const QAudioFormat& format) : mixer_(mixer), format_(format) {
    open(QIODevice::ReadOnly);
  }

  bool isSequential() const override { return true; }
  // Claims a mebibyte on top of what the base class holds, so the sink keeps asking for data
  // although the mix is made only on demand.
  qint64 bytesAvailable() const override { return (1 << 20) + QIODevice::bytesAvailable(); }

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const int frameBytes = format_.bytesPerFrame();
    // Only whole frames are rendered: with 8-byte frames a request for 100 bytes gives 12 frames,
    // and 96 is returned.
    const auto frames = static_cast<std::size_t>(maxSize / frameBytes);
    if (frames == 0) return 0;
    const std::uint32_t channels = mixer_.format().channels;
    scratch_.resize(frames * channels);
    mixer_.render(scratch_.data(), frames);
    const std::size_t count = frames * channels;
    switch (format_.sampleFormat()) {
      case QAudioFormat::Float: std::memcpy(data, scratch_.data(), count * sizeof(float)); break;
      case QAudioFormat::Int16: {
        auto* out = reinterpret_cast<std::int16_t*>(data);
        // The mixer clamps to [-1, 1], so the results stay within -32767 to 32767 and the cast
        // cannot overflow.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(scratch_[i] * 32767.0f);
        break;
      }
      case QAudioFormat::Int32: {
        auto* out = reinterpret_cast<std::int32_t*>(data);
        // 2147483520 is the largest float below 2^31; scaling by 2^31 itself would push a
        // full-scale 1.0 out of the integer's range.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int32_t>(scratch_[i] * 2147483520.0f);
        break;
      }
      case QAudioFormat::UInt8: {
        auto* out = reinterpret_cast<std::uint8_t*>(data);
        // Unsigned samples have their silence at 128, so -1, 0 and 1 become 1, 128 and 255.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(128 + scratch_[i] * 127.0f);
        break;
      }
      default: std::memset(data, 0, count * static_cast<std::size_t>(format_.bytesPerSample())); break;
    }
    return static_cast<qint64>(frames) * frameBytes;
  }

  qint64 writeData(const char*, qint64) override { return -1; }

private:
  Mixer& mixer_;
  QAudioFormat format_;
  std::vector<float> scratch_;
};

// Tries float first because the mix is float and can then be copied unchanged. A sample format of
// Unknown in the result tells callers that the device takes none of the three at this rate and
// channel count.
QAudioFormat qtFormat(const QAudioDevice& device, const OutputFormat& format) {
  QAudioFormat f;
  f.setSampleRate(static_cast<int>(format.sampleRate));
  f.setChannelCount(static_cast<int>(format.channels));
  for (auto sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16, QAudioFormat::Int32}) {
    f.setSampleFormat(sampleFormat);
    if (device.isFormatSupported(f)) return f;
  }
  f.setSampleFormat(QAudioFormat::Unknown);
  return f;
}

class DeviceAudioOutput final : public AudioOutput {
public:
  DeviceAudioOutput(Mixer& mixer, const QAudioDevice& device, const QAudioFormat& format, std::uint32_t bufferFrames,
                    std::function<void()> onFailure)
      : mixer_(mixer), source_(mixer, format), sink_(device, format), onFailure_(std::move(onFailure)) {
    // The size must be set before start to take effect. It is given in bytes: 1024 stereo float
    // frames make 8192. Zero frames leaves the sink's default.
    if (bufferFrames > 0) sink_.setBufferSize(static_cast<qsizetype>(bufferFrames) * format.bytesPerFrame());
    QObject::connect(&sink_, &QAudioSink::stateChanged, &sink_, [this](QAudio::State state) {
      if (state == QAudio::StoppedState && sink_.error() != QAudio::NoError && onFailure_) {
        // The engine replaces this output; not while the sink is reporting.
        QMetaObject::invokeMethod(&sink_, onFailure_, Qt::QueuedConnection);
      }
    });
    sink_.start(&source_);
  }

  ~DeviceAudioOutput() override {
    // Cleared before the stop, so that a state change reported while stopping finds no callback to
    // queue.
    onFailure_ = {};
    sink_.stop();
  }

  [[nodiscard]] bool started() const { return sink_.error() == QAudio::NoError; }
  OutputFormat format() const override { return mixer_.format(); }
  bool isSilent() const override { return false; }

private:
  Mixer& mixer_;
  // Declared before the sink, so it is destroyed after it and the sink never holds a dead source.
  MixSource source_;
  QAudioSink sink_;
  std::function<void()> onFailure_;
};

}  // namespace

// Zero for either argument means the device's preferred value: 0 and 2 on a device preferring
// 44100 Hz gives 44100 Hz stereo.
std::optional<OutputFormat> deviceFormat(std::uint32_t sampleRate, std::uint32_t channels) {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return std::nullopt;
  const QAudioFormat preferred = device.preferredFormat();
  OutputFormat wanted{sampleRate ? sampleRate : static_cast<std::uint32_t>(preferred.sampleRate()),
                      channels ? channels : static_cast<std::uint32_t>(preferred.channelCount())};
  if (wanted.sampleRate == 0 || wanted.channels == 0) return std::nullopt;
  if (qtFormat(device, wanted).sampleFormat() != QAudioFormat::Unknown) return wanted;
  // The device cannot take the wishes; mix in its own format instead.
  if (qtFormat(device, {static_cast<std::uint32_t>(preferred.sampleRate()),
                        static_cast<std::uint32_t>(preferred.channelCount())})
          .sampleFormat() == QAudioFormat::Unknown) {
    return std::nullopt;
  }
  return OutputFormat{static_cast<std::uint32_t>(preferred.sampleRate()),
                      static_cast<std::uint32_t>(preferred.channelCount())};
}

std::unique_ptr<AudioOutput> openDeviceOutput(Mixer& mixer, std::uint32_t bufferFrames,
                                              std::function<void()> onFailure) {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return nullptr;
  const QAudioFormat format = qtFormat(device, mixer.format());
  if (format.sampleFormat() == QAudioFormat::Unknown) return nullptr;
  auto output = std::make_unique<DeviceAudioOutput>(mixer, device, format, bufferFrames, std::move(onFailure));
  // A failed start destroys the output here, and a failure call already queued on its sink is
  // dropped with it.
  if (!output->started()) return nullptr;
  return output;
}

}  // namespace tandrel::audio
