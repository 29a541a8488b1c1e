#pragma once

// ajv, a JSON Schema validator independent of the one the client uses,
// judging (schema, value) pairs so that tests can compare verdicts.

#include "core/json.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::testing {

// ajv's verdict on each {"schema", "value"} of `pairs`, in order; empty
// (and a test failure) when ajv could not judge them, for example because a
// schema does not compile.
inline std::vector<bool> ajvVerdicts(const Json& pairs) {
  TempDir dir;
  const std::string path = dir.file("cases.json");
  {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
      ADD_FAILURE() << "cannot write " << path;
      return {};
    }
    file.write(QByteArray::fromStdString(pairs.dump()));
  }
  const auto result = runNodeScript(sourceDir() + "/tests/tandrel/room/toolkit_schema_peer.js", {path});
  if (result.exitCode != 0) {
    ADD_FAILURE() << "ajv failed: " << result.err;
    return {};
  }
  std::vector<bool> verdicts;
  for (const auto& verdict : Json::parse(result.out)) verdicts.push_back(verdict.get<bool>());
  return verdicts;
}

}  // namespace tandrel::testing
