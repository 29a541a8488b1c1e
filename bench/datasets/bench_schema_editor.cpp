// The schema editor over 200 columns, offscreen in a 1000 × 700 window. The
// columns cycle through ten kinds, half of them nested (a list of structs, a
// map, a dictionary, a fixed-size list of decimals, a struct with a list
// inside). Each iteration is one change as the editor's own inputs make it
// (through `refresh`), then the deleted rows go and the editor is laid out
// and drawn:
// - KeyChosen: a column's type key chosen in its select (form mode), a
//   different column each time, turned into a list and back;
// - ColumnAddedRemoved: "Add Column", then the new column's remove button;
// - FullRebuild: every row let go and given widgets again (another
//   controller): rows of the same shape take back the widgets let go;
// - ModeSwitched: the advanced-mode switch turned, on and off in turn, as
//   its toggle does (the type texts written, or parsed back into drafts):
//   every row changes. The first switch each way, before the timing, makes
//   the rows of that mode (as FullRebuild does on a cold editor); then the
//   rows take back the widgets of the mode before.

#include "arrow/type_syntax.h"
#include "support/bench_widgets.h"
#include "tandrel_studio/rooms/datasets/arrow_schema_editor_controller.h"
#include "tandrel_studio/rooms/datasets/views/arrow_schema_editor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::studio;

std::unique_ptr<ArrowSchemaEditorController> schemaBenchController(int columns) {
  const char* kinds[] = {
      "int64",
      "list<item struct<label utf8, score float64>>",
      "timestamp[ms, \"UTC\"]",
      "map<utf8, list<item int32>>",
      "decimal128(12, 2)",
      "dictionary<int32, large_utf8, id=0>",
      "fixed_size_list[1536]<item float32 not null>",
      "struct<kind utf8, tags list<item utf8>, at date32>",
      "utf8",
      "fixed_size_list[4]<item decimal256(40, 5)>",
  };
  std::vector<std::unique_ptr<ArrowFieldDraft>> fields;
  for (int i = 0; i < columns; ++i) {
    fields.push_back(ArrowFieldDraft::fromField(
        ArrowField("column_" + std::to_string(i), parseArrowDataType(kinds[i % 10]), i % 3 != 0)));
  }
  return std::make_unique<ArrowSchemaEditorController>(std::move(fields));
}

// The deleted rows go, every posted event is delivered as the event loop
// would before the next frame (the layout requests, and the update of each
// widget shown: left queued, they pile up over the iterations and every
// post scans them), and what changed is drawn.
void schemaBenchSettle(ArrowSchemaEditor& editor) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents();
  bench::drawOnce(editor);
}

// The editor shown, settled and drawn once, as it is on screen: what its
// showing posted (the scroll bar coming, the content laid out again) is not
// left to the first iteration.
std::unique_ptr<ArrowSchemaEditor> schemaBenchEditor(ArrowSchemaEditorController& controller) {
  auto editor = std::make_unique<ArrowSchemaEditor>(controller, true, &bench::themedWindow());
  editor->setGeometry(0, 0, 1000, 700);
  editor->show();
  schemaBenchSettle(*editor);
  return editor;
}

void BM_SchemaEditorKeyChosen(benchmark::State& state) {
  auto controller = schemaBenchController(200);
  auto editor = schemaBenchEditor(*controller);
  std::int64_t step = 0;
  for (auto _ : state) {
    // Rows in view and out of it: 37 is prime to 200.
    auto& draft = *controller->fields[std::size_t((step / 2 * 37) % 200)]->type;
    const QString key = draft.typeKey == QLatin1String("list") ? QStringLiteral("struct") : QStringLiteral("list");
    editor->refresh([&draft, key] { draft.setKey(key); }, true);
    schemaBenchSettle(*editor);
    ++step;
  }
  state.counters["columns"] = 200;
}
BENCHMARK(BM_SchemaEditorKeyChosen)->Unit(benchmark::kMillisecond);

void BM_SchemaEditorColumnAddedRemoved(benchmark::State& state) {
  auto controller = schemaBenchController(200);
  controller->setAdvancedMode(state.range(0) != 0);
  auto editor = schemaBenchEditor(*controller);
  bool added = false;
  for (auto _ : state) {
    if (added) {
      editor->refresh([&] { controller->fields.pop_back(); }, true);
    } else {
      editor->refresh([&] { appendFieldDraft(controller->fields, QStringLiteral("column_")); }, true);
    }
    added = !added;
    schemaBenchSettle(*editor);
  }
  state.counters["columns"] = 200;
}
BENCHMARK(BM_SchemaEditorColumnAddedRemoved)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("advanced")
    ->Unit(benchmark::kMillisecond);

void BM_SchemaEditorFullRebuild(benchmark::State& state) {
  auto controller = schemaBenchController(200);
  controller->setAdvancedMode(state.range(0) != 0);
  auto editor = schemaBenchEditor(*controller);
  for (auto _ : state) {
    editor->rebuildAll();
    schemaBenchSettle(*editor);
  }
  state.counters["columns"] = 200;
}
BENCHMARK(BM_SchemaEditorFullRebuild)->Arg(0)->Arg(1)->ArgName("advanced")->Unit(benchmark::kMillisecond);

void BM_SchemaEditorModeSwitched(benchmark::State& state) {
  auto controller = schemaBenchController(200);
  auto editor = schemaBenchEditor(*controller);
  for (int i = 0; i < 2; ++i) {
    controller->switchAdvancedMode(!controller->advancedMode());
    schemaBenchSettle(*editor);
  }
  for (auto _ : state) {
    controller->switchAdvancedMode(!controller->advancedMode());
    schemaBenchSettle(*editor);
  }
  state.counters["columns"] = 200;
}
BENCHMARK(BM_SchemaEditorModeSwitched)->Unit(benchmark::kMillisecond);

}  // namespace
