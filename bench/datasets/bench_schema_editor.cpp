// The schema editor over 200 columns, offscreen in a 1000 × 700 window: one
// rebuild (every row, type select, details area and nested grid made anew,
// laid out and drawn), as a change of structure does. The columns cycle
// through ten kinds, half of them nested (a list of structs, a map, a
// dictionary, a fixed-size list of decimals, a struct with a list inside).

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

void BM_SchemaEditorRebuild(benchmark::State& state) {
  auto controller = schemaBenchController(200);
  controller->setAdvancedMode(state.range(0) != 0);
  auto* editor = new ArrowSchemaEditor(*controller, true, &bench::themedWindow());
  editor->setGeometry(0, 0, 1000, 700);
  editor->show();
  bench::drawOnce(*editor);
  for (auto _ : state) {
    editor->rebuild();
    // The replaced rows go, and the new ones are laid out and drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    bench::drawOnce(*editor);
  }
  delete editor;
  state.counters["columns"] = 200;
}
BENCHMARK(BM_SchemaEditorRebuild)->Arg(0)->Arg(1)->ArgName("advanced")->Unit(benchmark::kMillisecond);

}  // namespace
