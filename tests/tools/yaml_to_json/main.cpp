// yaml_to_json [file]: loads the YAML document of the file, or of standard
// input, and prints its value as JSON on one line. When loading fails it
// prints the error's text on standard error and exits with 1.

#include "core/json.h"
#include "yaml/load_yaml.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

bool readAll(std::istream& in, std::string& out) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: yaml_to_json [file]\n";
    return 2;
  }
  std::string text;
  if (argc == 2) {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file || !readAll(file, text)) {
      std::cerr << "yaml_to_json: cannot read " << argv[1] << "\n";
      return 2;
    }
  } else if (!readAll(std::cin, text)) {
    std::cerr << "yaml_to_json: cannot read standard input\n";
    return 2;
  }
  try {
    std::cout << tandrel::json::dump(tandrel::loadYamlAsJson(text)) << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
