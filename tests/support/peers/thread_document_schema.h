#pragma once

// The schema that the test room serves for thread documents: everything
// this client writes (messages with their files, reactions, members) and
// what agents write beside it (images, reasoning, commands, events and their
// log lines). Attribute kinds are not enforced, so fixtures can hold values
// of the wrong kind, as a careless agent might write them.
//
//   thread     children: messages, members
//   messages   children: message, reasoning, exec, event
//   message    id, text, created_at, author_name, author_ref, role;
//              children: file, image, reaction
//   file       path
//   image      id, path, mime_type, status, status_detail, width, height
//   reaction   user_name, value, target, attachment_ref, created_at
//   reasoning  summary
//   exec       command, result, stdout, stderr
//   event      kind, method, name, event_type, state, item_type, summary,
//              headline, details, item_id, approval_id, path, preview, data;
//              children: log (source, text)
//   members    children: member (name)

#include "core/json.h"
#include "tandrel/documents/schema.h"

#include <string>
#include <utility>
#include <vector>

namespace tandrel::testing {

[[nodiscard]] VornSchema threadDocumentSchema();

// A folder's thread list ("index.threadl"): a root "threads" holding
// "thread" elements with "path" and "name".
[[nodiscard]] VornSchema threadListSchema();
// A room payload that adds one "thread" element per (path, name) pair to
// the list's root (for TestDocumentRuntime documents).
[[nodiscard]] std::string threadListPayload(const std::vector<std::pair<std::string, std::string>>& threads);

}  // namespace tandrel::testing
