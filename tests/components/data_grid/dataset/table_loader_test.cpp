// The dataset table view's load against the test dataset service over real
// sockets: table windows, the generation guard, live changes, SQL.

#include "dataset_test_support.h"

#include "components/data_grid/dataset/shared_controller.h"

#include "arrow/ipc_writer.h"

namespace tandrel::testing {
namespace {

using data_grid::Range;
using data_grid::VuduriTableLimits;
using data_grid::VuduriTableLoader;

// Sets windowRows and cacheRows and leaves the remaining limits at their defaults. The tests pick
// numbers small enough to trace: windows of 4 over 10 rows start at 0, 4 and 8.
VuduriTableLimits smallWindows(std::int64_t windowRows, std::int64_t cacheRows) {
  VuduriTableLimits limits;
  limits.windowRows = windowRows;
  limits.cacheRows = cacheRows;
  return limits;
}

// Turns rows into the columns Arrow wants: for field c it gathers row[c] from each row in order.
// The index is not checked, so each row must carry a value for all fields of keyedSchema, in
// schema order.
QByteArray batchOf(const TestRows& rows) {
  const auto schema = DatasetGridFixture::keyedSchema();
  std::vector<ArrowArrayPtr> columns;
  for (std::size_t c = 0; c < schema.fields().size(); ++c) {
    std::vector<ArrowValue> values;
    for (const auto& row : rows) values.push_back(row[c]);
    columns.push_back(std::make_shared<ArrowValueArray>(schema.fields()[c], std::move(values)));
  }
  return writeArrowIpcRecordBatch(schema, columns);
}

// A "search" that answers its pulls with `chunks` in order, then closes.
HostedTool scriptedSearch(std::vector<QByteArray> chunks) {
  HostedTool tool;
  // Returning nullopt gives no reply at call time, which leaves the answers to onChunk below.
  tool.onCall = [](HostedToolCall&) -> std::optional<ContentPtr> { return std::nullopt; };
  // The position sits behind a shared pointer because the lambda is not mutable and may be copied
  // with the tool; a plain captured index could not advance. It belongs to the tool, not to one
  // call, so a second search would go on where the first stopped.
  auto next = std::make_shared<std::size_t>(0);
  tool.onChunk = [chunks, next](HostedToolCall& call, const ContentPtr& chunk) -> ContentPtr {
    if (!contentAs<BinaryContent>(chunk)) return nullptr;
    // The first pull is answered by opening the stream without data. With two chunks scripted,
    // pulls two and three send them and pull four closes the call.
    if (call.requestChunks().size() == 1) {
      call.respondOpen();
    } else if (*next < chunks.size()) {
      call.sendChunk(BinaryContent(chunks[(*next)++], Json{{"kind", "data"}}));
    } else {
      call.close();
    }
    return nullptr;
  };
  return tool;
}

class TableLoaderTest : public DatasetGridFixture {};

// Separates the two phases of a load. isLoading lasts until the count is known, isStreaming until
// the rows are in. Holding the reads from the start freezes the loader between the two, where the
// grid has its final size and no data.
TEST_F(TableLoaderTest, ASmallTableIsCountedThenReadWholeWindowByWindow) {
  toolkit.putTable("notes", keyedSchema(), keyedRows(10));
  // Batches of 3 do not divide windows of 4, so batch edges and window edges fall on different
  // rows.
  toolkit.setBatchRows(3);
  toolkit.holdReadsAfter(0);
  VuduriTableLoader loader(tableSource("notes"), smallWindows(4, 100));
  EXPECT_TRUE(loader.isLoading());
  EXPECT_EQ(loader.status().primaryText(), "Loading");
  // Both conditions are needed: the count must have been taken in, and a read must be waiting at
  // the service. Otherwise the checks below could run before streaming has begun.
  EXPECT_TRUE(pumpUntil([&] { return !loader.isLoading() && toolkit.heldReads() > 0; }));
  // The count sizes the grid before any row has arrived.
  ASSERT_TRUE(loader.controller());
  EXPECT_EQ(loader.controller()->rowCount(), 10);
  EXPECT_EQ(loader.totalRows(), 10);
  EXPECT_EQ(loader.loadedRows(), 0);
  EXPECT_TRUE(loader.isStreaming());
  toolkit.releaseReads();
  settle(loader);

  EXPECT_EQ(loader.columns(), (std::vector<std::string>{"id", "type", "n"}));
  EXPECT_EQ(columnTexts(loader, 0, 10),
            (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"}));
  EXPECT_EQ(cellText(loader, 2, 9), "9");
  EXPECT_EQ(loader.loadedRows(), 10);
  EXPECT_TRUE(loader.holdsEveryRow());
  // Each pair is an offset and a row limit. The last window still asks for 4 rows from offset 8
  // although just 2 remain, so a short answer there is normal.
  EXPECT_EQ(windowsRead(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 4}, {4, 4}, {8, 4}}));
  // Only the shown columns are asked for.
  EXPECT_EQ(toolkit.searches().front()["select"], Json({"id", "type", "n"}));
  const auto status = loader.status();
  EXPECT_FALSE(status.isStreaming);
  // The byte size depends on how the batches are laid out, so the expected text is built from the
  // loader's own figure.
  EXPECT_EQ(status.primaryText().toStdString(),
            "Row Count: 10 \u00b7 " + data_grid::formatBytes(loader.loadedBytes()).toStdString());
  EXPECT_EQ(status.secondaryText(), "");
}

// The cache of 400 rows is four windows of 100 in a table of 100000 rows. The rows are generated
// from their index, so a cell's expected text can be worked out for whatever row is in view.
TEST_F(TableLoaderTest, ABigTableReadsOnlyTheWindowsAroundWhatIsInViewWithinItsCache) {
  const auto schema = ArrowSchema({field("id", "utf8"), field("n", "int64")});
  toolkit.putGeneratedTable("big", schema, 100000, [](std::int64_t i) {
    return std::vector<ArrowValue>{"row-" + std::to_string(i), i};
  });
  toolkit.setBatchRows(50);
  VuduriTableLoader loader(tableSource("big"), smallWindows(100, 400));
  settle(loader);
  // The first window and the one after it; nothing else.
  EXPECT_EQ(windowsRead(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 100}, {100, 100}}));
  EXPECT_EQ(cellText(loader, 0, 0), "row-0");
  EXPECT_EQ(cellText(loader, 0, 5000), "<none>");
  // The first 19 characters end at the dot: 11 for the label with its space, 6 for the number, 1
  // space and the dot. The byte size behind it is left out of the comparison.
  EXPECT_EQ(loader.status().primaryText().left(19), "Row Count: 100000 \u00b7");

  loader.setVisibleRows(Range(50010, 50030));
  settle(loader);
  EXPECT_EQ(cellText(loader, 0, 50020), "row-50020");
  // Row 50099 is outside the visible range but inside the window from 50000 to 50099, which shows
  // that whole windows are read, not just the rows in view.
  EXPECT_EQ(cellText(loader, 1, 50099), "50099");

  // Scrolling through the table never holds more than the cache (the
  // windows in view and beside it excepted).
  std::int64_t mostHeld = 0;
  // The step of 7919 is no multiple of the window size, so the view lands at changing offsets. The
  // sixth stop, at 39595, shows rows up to 39624 and so needs the windows at 39500 and 39600
  // together.
  for (std::int64_t top = 0; top < 100000; top += 7919) {
    loader.setVisibleRows(Range(top, top + 30));
    settle(loader);
    EXPECT_EQ(cellText(loader, 0, top + 29), "row-" + std::to_string(top + 29));
    // Counts a held window as a full 100 rows, which gives an upper bound on the rows in memory.
    // The limit below allows the cache plus three windows.
    mostHeld = std::max<std::int64_t>(mostHeld, std::int64_t(loader.heldWindows().size()) * 100);
  }
  EXPECT_LE(mostHeld, 400 + 300);
  EXPECT_FALSE(loader.holdsEveryRow());
  // Rows whose window was let go of are empty again.
  EXPECT_EQ(cellText(loader, 0, 50020), "<none>");
}

// Two reloads follow one another without pumping in between, so the first is overtaken before its
// answers can count. The new table differs in length and type, which tells rows of the old load
// from rows of the new one.
TEST_F(TableLoaderTest, AReloadMakesEveryStepOfThePreviousLoadInertAndLetsTheGridGoFirst) {
  toolkit.putTable("notes", keyedSchema(), keyedRows(3));
  auto source = tableSource("notes");
  VuduriTableLoader loader(source, smallWindows(10, 100));
  settle(loader);
  // This copy outlives the loader's switch to a new controller, so the test can still ask the old
  // one whether it was disposed.
  auto first = loader.controller();
  ASSERT_TRUE(first);

  // Every notification sees the old controller alive: it is disposed only
  // after the listeners have let go of it.
  std::vector<bool> disposedWhenHeard;
  auto listening = loader.addListener([&] {
    if (first) disposedWhenHeard.push_back(first->isDisposed());
  });
  toolkit.putTable("notes", keyedSchema(), keyedRows(5, "task"));
  // Nothing but reloadCount changes. That makes the source unequal to the last one, which is what
  // starts a new load; the call with an equal source at the end leaves the generation alone.
  source.reloadCount = 1;
  loader.setSource(source);
  // A second reload before the first one's answers arrive.
  source.reloadCount = 2;
  loader.setSource(source);
  settle(loader);
  ASSERT_FALSE(disposedWhenHeard.empty());
  // The first notification after the reload is the one that matters, as it is where listeners
  // learn that the controller is being replaced.
  EXPECT_FALSE(disposedWhenHeard.front());
  EXPECT_TRUE(first->isDisposed());
  EXPECT_EQ(loader.controller()->rowCount(), 5);
  EXPECT_EQ(cellText(loader, 1, 4), "task");
  // Equal parameters do nothing.
  const auto generation = loader.generation();
  loader.setSource(source);
  EXPECT_EQ(loader.generation(), generation);
}

// With all rows held, the loader can place live changes itself: an update goes to the row with the
// same key and an unknown key goes to the end. The search count taken before the changes proves
// that no window was read again.
TEST_F(TableLoaderTest, LiveRowsReplaceRowsByKeyAndAppendNewOnesWhenEveryRowIsHeld) {
  toolkit.putTable("notes", keyedSchema(), keyedRows(3));
  VuduriTableLoader loader(tableSource("notes"), smallWindows(10, 100));
  loader.setWatchEvents(room().datasets().watchTable("notes"));
  settle(loader);
  ASSERT_TRUE(loader.holdsEveryRow());
  const auto searches = toolkit.searches().size();

  toolkit.updateRows("notes", "id", {{"r1", "note", 100}});
  toolkit.insertRows("notes", {{"r9", "note", 9}});
  // Waiting for the insert also covers the update, which was sent before it. Key r9 lands at row
  // 3, right after the three existing rows.
  EXPECT_TRUE(pumpUntil([&] { return cellText(loader, 0, 3) == "r9"; }));
  EXPECT_EQ(cellText(loader, 2, 1), "100");
  EXPECT_EQ(loader.controller()->rowCount(), 4);
  EXPECT_EQ(loader.totalRows(), 4);
  // Applied in place: nothing was read again.
  EXPECT_EQ(toolkit.searches().size(), searches);
  // A deferred refresh would show up as a timer on the test clock, so zero timers means that none
  // was scheduled.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The loader holds part of the table here, so what a live insert does depends on where the view
// is. At the end, the new rows can be shown directly; elsewhere, raising the count is enough.
TEST_F(TableLoaderTest, LiveInsertsOfATableReadInWindowsAppendAtOnce) {
  toolkit.putTable("log", keyedSchema(), keyedRows(1000));
  VuduriTableLoader loader(tableSource("log"), smallWindows(100, 300));
  loader.setWatchEvents(room().datasets().watchTable("log"));
  // The view must cover the end of the table before the insert, because the window from 900 to 999
  // has to be held for the new rows to follow on from it.
  loader.setVisibleRows(Range(980, 1000));
  settle(loader);
  ASSERT_FALSE(loader.holdsEveryRow());
  ASSERT_EQ(cellText(loader, 0, 999), "r999");
  const auto counts = host.callsOf("dataset", "count").size();
  const auto searches = toolkit.searches().size();

  // At the end of the table: the rows show where they were inserted, the
  // first of them beginning a window of its own, with nothing read again.
  toolkit.insertRows("log", {{"r1000", "note", 1000}, {"r1001", "note", 1001}});
  EXPECT_TRUE(pumpUntil([&] { return cellText(loader, 0, 1001) == "r1001"; }));
  EXPECT_EQ(cellText(loader, 0, 1000), "r1000");
  EXPECT_EQ(loader.controller()->rowCount(), 1002);
  EXPECT_EQ(loader.totalRows(), 1002);
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(toolkit.searches().size(), searches);

  // Away from the end: only the count grows; the rows are read with their
  // window when it comes into view.
  loader.setVisibleRows(Range(0, 20));
  settle(loader);
  toolkit.insertRows("log", {{"r1002", "note", 1002}});
  EXPECT_TRUE(pumpUntil([&] { return loader.controller()->rowCount() == 1003; }));
  EXPECT_EQ(clock.pendingTimers(), 0u);
  // The row count went from 1002 to 1003 without another count call, so the loader added the
  // inserted row to its own total.
  EXPECT_EQ(host.callsOf("dataset", "count").size(), counts);
  // This range spans the windows at 900 and 1000. The second one began with the live rows r1000
  // and r1001, and must now also show r1002, which came in while the view was elsewhere.
  loader.setVisibleRows(Range(990, 1003));
  settle(loader);
  EXPECT_EQ(cellText(loader, 0, 1002), "r1002");
  EXPECT_EQ(cellText(loader, 0, 1001), "r1001");

}

// A delete shifts the rows below it, so it is handled by a delayed refresh rather than in place.
// Until the delay has passed, the grid keeps its old row count.
TEST_F(TableLoaderTest, ALiveDeleteRefreshesTheCountAndTheWindowsOnceTheDelayHasPassed) {
  toolkit.putTable("notes", keyedSchema(), keyedRows(4));
  VuduriTableLoader loader(tableSource("notes"), smallWindows(10, 100));
  loader.setWatchEvents(room().datasets().watchTable("notes"));
  settle(loader);
  const int pulls = toolkit.pullsReceived();
  toolkit.deleteRows("notes", "id", "r1");
  toolkit.deleteRows("notes", "id", "r2");
  // Both deletes wait for one refresh. The watch pulls again once it has
  // taken each change in.
  EXPECT_TRUE(pumpUntil([&] { return toolkit.pullsReceived() >= pulls + 2 && clock.pendingTimers() > 0; }));
  EXPECT_FALSE(loader.holdsEveryRow());
  EXPECT_EQ(loader.controller()->rowCount(), 4);
  const auto counts = host.callsOf("dataset", "count").size();
  clock.advance(std::chrono::milliseconds(250));
  settle(loader);
  EXPECT_TRUE(pumpUntil([&] { return loader.controller()->rowCount() == 2; }));
  settle(loader);
  EXPECT_EQ(host.callsOf("dataset", "count").size(), counts + 1);
  EXPECT_EQ(columnTexts(loader, 0, 2), (std::vector<std::string>{"r0", "r3"}));
  // Row 2 held r2 before the refresh. With r1 and r2 gone, r3 has moved up to row 1 and nothing
  // may be left behind below it.
  EXPECT_EQ(cellText(loader, 0, 2), "<none>");
  EXPECT_TRUE(loader.holdsEveryRow());
}

TEST_F(TableLoaderTest, ATableWithoutKeyAppendsInsertsAndRefreshesOnUpdates) {
  const auto schema = ArrowSchema({field("name", "utf8"), field("n", "int32")});
  toolkit.putTable("plain", schema, {{"a", 1}, {"b", 2}});
  VuduriTableLoader loader(tableSource("plain"), smallWindows(10, 100));
  loader.setWatchEvents(room().datasets().watchTable("plain"));
  settle(loader);
  toolkit.insertRows("plain", {{"c", 3}});
  EXPECT_TRUE(pumpUntil([&] { return cellText(loader, 0, 2) == "c"; }));
  EXPECT_EQ(clock.pendingTimers(), 0u);

  // An update cannot be placed without a key: the table is read again, and
  // no row is duplicated.
  toolkit.updateRows("plain", "name", {{"a", 10}});
  // The timer must exist before the clock moves. The clock advances just when told to, so a
  // refresh scheduled after the advance would stay pending and the wait below would fail.
  EXPECT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_TRUE(pumpUntil([&] { return cellText(loader, 1, 0) == "10"; }));
  settle(loader);
  EXPECT_EQ(loader.controller()->rowCount(), 3);
  EXPECT_EQ(columnTexts(loader, 0, 3), (std::vector<std::string>{"a", "b", "c"}));
}

// The fixed count of 4 against 6 real rows makes the loader meet rows it did not expect. The
// window asks for 10 rows, so all 6 arrive and the total has to rise from 4 to 6.
TEST_F(TableLoaderTest, LiveBatchesWaitForTheLoadAndRowsBeyondTheCountRaiseIt) {
  toolkit.putTable("notes", keyedSchema(), keyedRows(6));
  // The count is behind the table by two rows.
  host.addTool("dataset", "count", HostedTool::replying(std::make_shared<JsonContent>(Json{{"count", 4}})));
  toolkit.setBatchRows(2);
  toolkit.holdReadsAfter(1);
  VuduriTableLoader loader(tableSource("notes"), smallWindows(10, 100));
  // A stream fed by the test, instead of the service's watch, lets the change arrive at an exact
  // moment: after the first batch of 2 rows and before the rest.
  async::StreamController<DatasetTableWatchEvent> events;
  loader.setWatchEvents(events.stream());
  EXPECT_TRUE(pumpUntil([&] { return loader.loadedRows() == 2 && toolkit.heldReads() == 1; }));
  ASSERT_TRUE(loader.controller());
  EXPECT_EQ(loader.controller()->rowCount(), 4);
  EXPECT_TRUE(loader.isStreaming());
  // Arrives while the rows stream in: held back, then applied.
  auto liveBatch = ArrowRecordBatch::fromIpcBytes(batchOf({{"r2", "note", 42}}));
  events.add(DatasetTableWatchEvent{.event = "update", .phase = DatasetTableWatchPhase::delta, .batch = liveBatch,
                                    .changeType = "update"});
  toolkit.releaseReads();
  settle(loader);
  EXPECT_EQ(loader.controller()->rowCount(), 6);
  EXPECT_EQ(loader.totalRows(), 6);
  EXPECT_EQ(cellText(loader, 0, 5), "r5");
  EXPECT_TRUE(pumpUntil([&] { return cellText(loader, 2, 2) == "42"; }));
}

TEST_F(TableLoaderTest, TheTypeFilterKeepsOnlyLiveRowsOfItsType) {
  TestRows rows = keyedRows(2, "it's");
  rows.push_back({"other", "task", 7});
  toolkit.putTable("notes", keyedSchema(), rows);
  // The filter has outer spaces, an upper-case column name, no space around the equals sign and a
  // doubled quote. The service gets it trimmed but otherwise as written, while live rows are
  // compared with the unescaped value it's.
  VuduriTableLoader loader(tableSource("notes", std::string("  TYPE='it''s' ")), smallWindows(10, 100));
  loader.setWatchEvents(room().datasets().watchTable("notes"));
  settle(loader);
  // The service filtered the rows read.
  EXPECT_EQ(loader.controller()->rowCount(), 2);
  EXPECT_EQ(toolkit.searches().front()["where"], "TYPE='it''s'");
  toolkit.insertRows("notes", {{"x1", "task", 1}, {"x2", "it's", 2}});
  // Both rows come in one insert with x1 first. Seeing x2 directly at row 2 shows that x1, of type
  // task, was dropped and left no gap.
  EXPECT_TRUE(pumpUntil([&] { return cellText(loader, 0, 2) == "x2"; }));
  EXPECT_EQ(loader.controller()->rowCount(), 3);

  // A filter of another form filters no live row on the client.
  EXPECT_EQ(data_grid::typeFilterValue(std::string("n = 1")), std::nullopt);
  EXPECT_EQ(data_grid::typeFilterValue(std::string("type = 'a''b'")), "a'b");
}

// Neither case has a grid to show, so the loader makes no controller. The status tells them apart:
// a row count of 0 for the empty table, a note on skipped columns for the binary one.
TEST_F(TableLoaderTest, AnEmptyTableAndATableOfBinaryColumnsOnly) {
  toolkit.putTable("empty", keyedSchema(), {});
  VuduriTableLoader empty(tableSource("empty"));
  settle(empty);
  EXPECT_FALSE(empty.controller());
  EXPECT_EQ(empty.status().primaryText(), "Row Count: 0");

  toolkit.putTable("blobs", ArrowSchema({field("a", "binary"), field("b", "binary"), field("c", "binary")}),
                   {{ArrowBuffer::copyOf(std::string_view("x")), nullptr, nullptr}});
  VuduriTableLoader blobs(tableSource("blobs"));
  settle(blobs);
  EXPECT_TRUE(blobs.columns().empty());
  EXPECT_FALSE(blobs.controller());
  EXPECT_EQ(blobs.status().secondaryText(), "Skipping 3 binary columns");
}

TEST_F(TableLoaderTest, ImageTablesGiveRowsTheImageHeightAsTheirDefault) {
  const auto schema = ArrowSchema({field("id", "utf8"), field("png", "binary", {{"content-type", "image/png"}})});
  TestRows rows;
  // These four bytes are no complete image, so the sizes checked below cannot come from decoding
  // them; they follow from the column's content type.
  for (int i = 0; i < 40; ++i) rows.push_back({"i" + std::to_string(i), ArrowBuffer::copyOf(std::string_view("\x89PNG"))});
  toolkit.putTable("images", schema, rows);
  toolkit.setBatchRows(8);
  VuduriTableLimits limits;
  // windowRows is left at its default. The loader reporting 8 shows that a table with an image
  // column takes its window size from imageWindowRows.
  limits.imageWindowRows = 8;
  limits.cacheRows = 16;
  VuduriTableLoader loader(tableSource("images"), limits);
  settle(loader);
  const auto& rowsState = loader.controller()->tableDataController().rows().value();
  // The height is the default for all rows, not an entry per row, so it also holds for rows whose
  // window has not been read and the layout does not shift when they arrive.
  EXPECT_EQ(rowsState.defaultHeaderExtent(), 180);
  EXPECT_FALSE(rowsState.hasCustomSizes());
  EXPECT_EQ(loader.controller()->tableDataController().columns().value().getHeaderExtentFor(1), 220);
  EXPECT_EQ(loader.windowRows(), 8);
  EXPECT_EQ(windowsRead().front(), (std::pair<std::int64_t, std::int64_t>{0, 8}));
}

TEST_F(TableLoaderTest, DatasetErrorsEndTheLoadWithTheirTextAndKeepTheRowsPut) {
  VuduriTableLoader missing(tableSource("nobody"));
  settle(missing);
  EXPECT_EQ(missing.error(), "table not found: nobody");
  EXPECT_FALSE(missing.isStreaming());

  // A malformed batch: the rows before it stay, the load ends with the
  // reader's error.
  toolkit.putTable("broken", keyedSchema(), keyedRows(4));
  // Replaces the service's search with two scripted chunks, a valid batch of r0 and r1 and then
  // bytes the Arrow reader rejects. The count still comes from the table put above.
  host.addTool("dataset", "search", scriptedSearch({batchOf({{"r0", "note", 0}, {"r1", "note", 1}}), QByteArray("not arrow")}));
  VuduriTableLoader broken(tableSource("broken"), smallWindows(10, 100));
  settle(broken);
  ASSERT_TRUE(broken.error());
  EXPECT_FALSE(broken.error()->empty());
  EXPECT_EQ(cellText(broken, 0, 1), "r1");

  // The reply is valid JSON but lacks the "count" field, so the load fails at its first step,
  // before a row is asked for.
  host.addTool("dataset", "count", HostedTool::replying(std::make_shared<JsonContent>(Json{{"n", 1}})));
  toolkit.putTable("notes", keyedSchema(), keyedRows(2));
  VuduriTableLoader badCount(tableSource("notes"));
  settle(badCount);
  EXPECT_EQ(badCount.error(), "unexpected return type from datasets.count call");
}

}  // namespace
}  // namespace tandrel::testing
