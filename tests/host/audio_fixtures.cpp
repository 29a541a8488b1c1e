/*
 * Makes the input for the audio tests, either by running an external encoder and waiting for it,
 * or in memory as a sine that can be wrapped in a WAV header. The PCM from sinePcm16 goes straight
 * into a stream or through wavFile into a whole file, and the rate and channels given to both have
 * to match.
 */
#include "audio_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace tandrel::testing {

bool runTool(const QString& program, const QStringList& arguments, std::string* errors) {
  QProcess process;
  process.start(program, arguments);
  // A tool that is not installed, runs over 60 s, crashes or returns a nonzero status counts as
  // failed in the same way.
  const bool ok = process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit &&
                  process.exitCode() == 0;
  // The process's own error text covers a program that never started and so wrote nothing.
  if (!ok && errors) *errors = (process.readAllStandardError() + process.errorString().toUtf8()).toStdString();
  return ok;
}

QByteArray sinePcm16(int sampleRate, int channels, double seconds) {
  // Rounded, because a product such as rate times 0.1 may fall just below the whole number and
  // lose a frame.
  const auto frames = static_cast<int>(std::lround(sampleRate * seconds));
  QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
  auto* out = reinterpret_cast<std::int16_t*>(pcm.data());
  for (int i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / sampleRate);
    // Every channel gets the same sample, interleaved frame by frame; the peak is about 16383 of
    // 32767.
    for (int c = 0; c < channels; ++c) *out++ = qToLittleEndian(static_cast<std::int16_t>(v * 32767));
  }
  return pcm;
}

QByteArray wavFile(const QByteArray& pcm16, int sampleRate, int channels) {
  QByteArray wav;
  auto u32 = [&](std::uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  wav.append("RIFF");
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make 36, plus the samples.
  u32(static_cast<std::uint32_t>(36 + pcm16.size()));
  wav.append("WAVEfmt ");
  u32(16);
  // Format 1 is uncompressed PCM; then come channels, rate, bytes per second, bytes per frame and
  // bits per sample.
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(sampleRate));
  u32(static_cast<std::uint32_t>(sampleRate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  wav.append("data");
  u32(static_cast<std::uint32_t>(pcm16.size()));
  wav.append(pcm16);
  return wav;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // A file that can't be opened gives the same empty result as an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

}  // namespace tandrel::testing
