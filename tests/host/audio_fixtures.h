#pragma once

// Sounds for the audio engine's tests: files made with Debian's tools (sox,
// flac, oggenc, opusenc) and PCM made in memory.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::testing {

// Runs a tool; false (with its output in `errors`) when it fails.
bool runTool(const QString& program, const QStringList& arguments, std::string* errors = nullptr);

// `seconds` of a 440 Hz sine at half scale as 16-bit little-endian PCM.
[[nodiscard]] QByteArray sinePcm16(int sampleRate, int channels, double seconds);

// The same wrapped as a WAV file.
[[nodiscard]] QByteArray wavFile(const QByteArray& pcm16, int sampleRate, int channels);

[[nodiscard]] std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace tandrel::testing
