/*
 * Takes the spans out of "otel.trace" events and moves them into the collection, with the cursor
 * choosing which events are read.
 */
#include "devtools/live_trace_spans.h"

namespace tandrel::devtools {

bool LiveTraceSpans::update(const RoomEventLog* log) {
  bool changed = false;
  cursor_.readNew(
      log,
      [&] {
        collection_.clear();
        unreadable_ = 0;
        changed = true;
      },
      [&](const RoomEvent& event) { changed = read(event) || changed; });
  return changed;
}

bool LiveTraceSpans::read(const RoomEvent& event) {
  const auto* log = dynamic_cast<const RoomLogEvent*>(&event);
  if (!log || log->type() != "otel.trace") return false;
  OtlpTraceExport exported;
  try {
    // Parsing ends before the first add, so an export that throws adds no span at all.
    exported = OtlpTraceExport::fromJson(log->data());
  } catch (const std::exception&) {
    ++unreadable_;
    return false;
  }
  bool changed = false;
  for (auto& resource : exported.resourceSpans) {
    for (auto& scope : resource.scopeSpans) {
      // The add stands first, so it runs even when changed is already true.
      for (auto& span : scope.spans) changed = collection_.add(std::move(span)) || changed;
    }
  }
  return changed;
}

}  // namespace tandrel::devtools
