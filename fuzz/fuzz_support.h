#pragma once

// Shared by the fuzz targets: inputs become text or chunks, the readers'
// own errors are the expected outcome of bad input, and a broken round trip
// stops the run (libFuzzer keeps the input; the replay test fails on it).

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tandrel::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);
// The replay build links every target into one program; each registers
// itself under its name (replay_main.cpp).
bool registerTarget(const char* name, Target target);

[[nodiscard]] inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
[[nodiscard]] inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

[[noreturn]] inline void roundTripBroken(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "round trip broken (%s):\n  first:  %s\n  second: %s\n", what, first.c_str(), second.c_str());
  std::abort();
}

inline void expectSame(const char* what, const std::string& first, const std::string& second) {
  if (first != second) roundTripBroken(what, first, second);
}

}  // namespace tandrel::fuzz

#if defined(TANDREL_FUZZ_NAME)
// In the replay build LLVMFuzzerTestOneInput is renamed per target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
namespace {
[[maybe_unused]] const bool kRegistered = tandrel::fuzz::registerTarget(TANDREL_FUZZ_NAME, &LLVMFuzzerTestOneInput);
}  // namespace
#endif
