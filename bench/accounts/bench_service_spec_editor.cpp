// One keystroke typed into the shown service editor on a 50 KB
// specification: the control's change, the whole text read as a
// specification and the report to the sheet. Goal: under 5 ms.

#include "accounts/service_spec_bench_values.h"
#include "components/code_editor/code_editor.h"
#include "support/bench_widgets.h"
#include "tandrel_studio/accounts/services/service_spec_editor.h"

#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QVBoxLayout>

namespace {

using namespace tandrel;
using namespace tandrel::studio;
using tandrel::bench::serviceSpecBenchJson;

void BM_ServiceSpecEditorKeystroke50KB(benchmark::State& state) {
  QWidget& window = bench::themedWindow();
  auto* layout = window.layout() ? window.layout() : new QVBoxLayout(&window);
  int reports = 0;
  ServiceSpecEditorParams params;
  params.spec = ServiceSpec::fromJson(serviceSpecBenchJson(50 * 1024));
  params.onChanged = [&reports](const ServiceSpec&) { ++reports; };
  auto* editor = new ServiceSpecEditor(std::move(params));
  layout->addWidget(editor);
  window.show();
  QApplication::processEvents();
  QsciScintilla* control = editor->editor()->control();
  const std::size_t size = std::size_t(control->length());
  // Into the description's text, where the text keeps reading.
  int line = 0;
  for (; line < control->lines(); ++line) {
    if (control->text(line).contains("description:")) break;
  }
  for (auto _ : state) {
    control->insertAt(QStringLiteral("x"), line, control->text(line).length() - 1);
  }
  state.counters["reports"] = reports;
  state.counters["yaml_kb"] = double(size) / 1024.0;
  layout->removeWidget(editor);
  delete editor;
}
BENCHMARK(BM_ServiceSpecEditorKeystroke50KB)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
