// Headlines, entry text and diff previews of tool calls with large
// arguments and long logs: a patch envelope and a unified diff of 64 KiB and
// 1 MiB, and logs of 1 000 and 10 000 lines. The time should grow with the
// input alone (the 1 MiB case about sixteen times the 64 KiB one) and stay
// under 10 ms for 1 MiB.

#include "conversation/tool_calls/diff_preview_blocks.h"
#include "conversation/tool_calls/tool_call_summary_entry.h"

#include "bench_patches.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tandrel::bench::patchEnvelope;

// Adds whole file sections until the text reaches the asked size, so no section is cut off and the
// result runs over by less than one section. A section is about 600 bytes: 64 KiB takes 109 of
// them. A size of 0 gives an empty string.
std::string unifiedDiff(std::size_t size) {
  std::string diff;
  for (int file = 0; diff.size() < size; ++file) {
    const std::string name = "src/module" + std::to_string(file) + "/file.c";
    diff += "diff --git a/" + name + " b/" + name + "\nindex 1234567..89abcde 100644\n--- a/" + name + "\n+++ b/" +
            name + "\n@@ -1,24 +1,24 @@\n";
    for (int line = 0; line < 8; ++line) {
      diff += " int unchanged = " + std::to_string(line) + ";\n";
      // With the diff marker taken off, this removed line reads "-- decrement(0);". Together with
      // the added line below it looks like a "---"/"+++" file header, so a parser can't tell them
      // apart by prefix alone.
      diff += "--- decrement(" + std::to_string(line) + ");\n";
      diff += "+++ increment(" + std::to_string(line) + ");\n";
    }
  }
  return diff;
}

void BM_EntryOfPatchCall(benchmark::State& state) {
  // Built once, before the loop, so the cost of making the patch stays out of the measured time.
  const tandrel::Json arguments = {{"input", patchEnvelope(std::size_t(state.range(0)))}};
  const std::vector<std::string> logs = {"Success. Updated the following files:", "M src/module0/file.py"};
  for (auto _ : state) {
    auto entry = tandrel::chat::formatToolCallEntry(0, arguments, std::nullopt, logs, "apply_patch", "");
    benchmark::DoNotOptimize(entry);
  }
  // Bytes per second that hold steady from the small argument to the large one mean the time grows
  // linearly.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// Here the argument is a number of log lines, not bytes, and the call carries an error text, which
// the patch case leaves out.
void BM_EntryOfCallWithLogs(benchmark::State& state) {
  std::vector<std::string> logs;
  for (int line = 0; line < state.range(0); ++line) {
    // Every entry brings its own CRLF ending, so the formatter meets line ends inside the log
    // strings.
    logs.push_back("step " + std::to_string(line) + ": compiled src/unit" + std::to_string(line) + ".cpp\r\n");
  }
  const tandrel::Json arguments = {{"target", "all"}};
  for (auto _ : state) {
    auto entry = tandrel::chat::formatToolCallEntry(0, arguments, "BuildError: 3 failures", logs, "build", "tk");
    benchmark::DoNotOptimize(entry);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void BM_PreviewBlocksOfPatch(benchmark::State& state) {
  const tandrel::Json arguments = {{"input", patchEnvelope(std::size_t(state.range(0)))}};
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto result = tandrel::chat::toolCallDiffPreviewBlocks(arguments, "apply_patch", "");
    // Overwritten on each pass; the input never changes, so the last count stands for the run.
    blocks = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
  state.counters["blocks"] = double(blocks);
}

void BM_PreviewBlocksOfUnifiedDiff(benchmark::State& state) {
  const tandrel::Json arguments = {{"diff", unifiedDiff(std::size_t(state.range(0)))}};
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto result = tandrel::chat::toolCallDiffPreviewBlocks(arguments, "diff", "codex");
    blocks = result.size();
    benchmark::DoNotOptimize(result);
  }
  // Counts the requested size; the real diff is up to one file section longer, which matters
  // little from 64 KiB up.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
  state.counters["blocks"] = double(blocks);
}

BENCHMARK(BM_EntryOfPatchCall)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EntryOfCallWithLogs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewBlocksOfPatch)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
// The extra 10 MiB case, 160 times the smallest, makes growth faster than linear easier to see.
BENCHMARK(BM_PreviewBlocksOfUnifiedDiff)->Arg(64 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
