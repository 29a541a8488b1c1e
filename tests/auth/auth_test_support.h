#pragma once

// Small helpers of the sign-in tests: an environment variable set for one
// test (a temporary HOME), whole-file reads and writes, file modes, and
// node's own JSON as an independent reader of what we write.

#include "core/json.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace tandrel::testing {

class ScopedEnv final {
public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> previous_;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline Json readJsonFile(const std::string& path) { return Json::parse(readText(path)); }

// The permission bits of a file or folder (-1 when it does not exist).
inline int fileMode(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return int(info.st_mode & 07777);
}

// What node's JSON.stringify(JSON.parse(file), null, 2) + "\n" gives for the
// file, or an error text starting with "node:".
inline std::string nodeReformat(const std::string& path) {
  auto node = QStandardPaths::findExecutable("node");
  if (node.isEmpty()) return "node: not installed";
  QProcess process;
  process.start(node, {"-e",
                       "const fs=require('fs');"
                       "process.stdout.write(JSON.stringify(JSON.parse(fs.readFileSync(process.argv[1],'utf8')),"
                       "null,2)+'\\n')",
                       QString::fromStdString(path)});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    return "node: " + process.readAllStandardError().toStdString();
  }
  return process.readAllStandardOutput().toStdString();
}

}  // namespace tandrel::testing
