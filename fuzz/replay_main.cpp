// Runs one fuzz target over the files of its seed corpus (and any crash
// inputs kept beside them), so that the normal build keeps a fixed input
// fixed. Arguments: the target's name, then files or folders (a folder
// stands for the files in it).

#include "fuzz_support.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace tandrel::fuzz {
namespace {

std::map<std::string, Target>& targets() {
  static std::map<std::string, Target> all;
  return all;
}

}  // namespace

bool registerTarget(const char* name, Target target) {
  targets()[name] = target;
  return true;
}

}  // namespace tandrel::fuzz

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto& targets = tandrel::fuzz::targets();
  const auto target = argc > 1 ? targets.find(argv[1]) : targets.end();
  if (target == targets.end()) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...; targets:", argv[0]);
    for (const auto& [name, run] : targets) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(path);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  for (const auto& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::printf("%s\n", input.filename().string().c_str());
    std::fflush(stdout);
    (void)target->second(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  }
  std::printf("%zu inputs of %s replayed\n", inputs.size(), argv[1]);
  return 0;
}
