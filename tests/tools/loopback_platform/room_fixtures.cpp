/*
 * Builds the contents of a loopback room in memory and loads them into the three test toolkits.
 * Small helpers draw or write one file each, sampleFiles gathers them by path, and seedRoom copies
 * them into storage before it fills the sync log and the dataset tables. Values come from loop
 * counters and sine curves instead of a random source, so readings, ids and names repeat from run
 * to run. The thread table has its own row maker, sampleThreadRow, which both the seeding and the
 * later appends use, so that old and new rows follow one pattern.
 */
#include "tools/loopback_platform/room_fixtures.h"

#include "arrow/ipc_writer.h"
#include "arrow/type_syntax.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_storage_toolkit.h"
#include "support/peers/test_sync_toolkit.h"
#include "tandrel/documents/schema.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace tandrel::loopback {

namespace {

// Copies the bytes by length with no change of encoding, so what the literals hold is what the
// file holds.
QByteArray text(const std::string& s) { return QByteArray::fromStdString(s); }

// Draws a bar chart into an ARGB image and returns it encoded as PNG. The coordinates are fixed
// for a canvas of 640 by 400, so a change of size means moving the bars, the axis and the title as
// well.
QByteArray diagramPng(const std::string& roomName) {
  QImage image(640, 400, QImage::Format_ARGB32);
  image.fill(QColor(24, 28, 36));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colours[] = {QColor(94, 129, 244), QColor(46, 204, 113), QColor(241, 196, 15), QColor(231, 76, 60)};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(colours[i]);
    p.setPen(Qt::NoPen);
    // The term (i * 7) % 5 gives 0, 2, 4, 1 for the four bars, so they are 60, 160, 260 and 110
    // high. Each is drawn from 340 - height and thus stands on the axis at y = 340; the tallest
    // reaches up to y = 80, just below the title's box, which ends at 60.
    const int height = 60 + 50 * ((i * 7) % 5);
    p.drawRoundedRect(80 + i * 130, 340 - height, 90, height, 8, 8);
  }
  p.setPen(QPen(QColor(236, 240, 241), 3));
  p.drawLine(60, 340, 600, 340);
  QFont font = p.font();
  font.setPixelSize(26);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, 20, 640, 40), Qt::AlignCenter, QString::fromStdString("Readings in " + roomName));
  // The painter must let go of the image before the image is encoded.
  p.end();
  QByteArray png;
  // QBuffer writes straight into png, so the array is complete once save returns.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// Writes a two-page PDF into memory through a QBuffer. The painter stays active over both pages;
// the fonts are set again for each page because heading and body take turns on it.
QByteArray reportPdf(const std::string& roomName) {
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  // Set before the painter begins, so that the coordinates below count in units of 1/96 inch. At
  // the writer's much finer default the same numbers would give a tiny page content.
  writer.setResolution(96);
  writer.setTitle("Quarterly report");
  QPainter p(&writer);
  QFont heading = p.font();
  heading.setPixelSize(28);
  heading.setBold(true);
  QFont body = p.font();
  body.setPixelSize(14);
  for (int page = 1; page <= 2; ++page) {
    // The writer opens with its first page in place, so a new one is asked for only from page 2
    // on; calling it for page 1 would leave a blank sheet in front.
    if (page > 1) writer.newPage();
    p.setFont(heading);
    p.drawText(QRect(60, 60, 600, 40), Qt::AlignLeft, QString("Quarterly report, page %1").arg(page));
    p.setFont(body);
    p.drawText(QRect(60, 120, 600, 400), Qt::AlignLeft | Qt::TextWordWrap,
               QString::fromStdString("Prepared in the room " + roomName +
                                      ". The readings stayed within their bounds; the sensors in the north wing "
                                      "need a new calibration before the next quarter."));
    p.setBrush(QColor(94, 129, 244));
    // The bar is 120 wide on page 1 and 240 on page 2, which makes the pages easy to tell apart in
    // a preview.
    p.drawRect(60, 300, 120 * page, 40);
  }
  // Ending the painter finishes the PDF, including its closing tables. It has to happen before pdf
  // is returned, since the painter's destructor would run too late for the returned bytes.
  p.end();
  return pdf;
}

// Makes 200 hourly readings between 16.00 and 24.00, spread over eight sensors. Row i = 30 belongs
// to sensor-6 and falls on day 1 + 30 / 24 = 2 at hour 30 % 24 = 6; the last row, i = 199, lands
// on day 9 at hour 7. Padding to two digits keeps the timestamps in valid ISO form.
QByteArray measurementsTsv() {
  QByteArray tsv = "sensor\treading\tunit\trecorded_at\n";
  for (int i = 0; i < 200; ++i) {
    tsv += "sensor-" + QByteArray::number(i % 8) + "\t" + QByteArray::number(20.0 + std::sin(i / 9.0) * 4.0, 'f', 2) +
           "\tcelsius\t2024-05-" + QByteArray::number(1 + i / 24).rightJustified(2, '0') + "T" +
           QByteArray::number(i % 24).rightJustified(2, '0') + ":00:00Z\n";
  }
  return tsv;
}

// Customers as the import dialog finds them in storage: a CSV file, and the
// same rows as an Arrow stream written by our writer.
QByteArray customersCsv() {
  QByteArray csv = "id,name,city,credit\n";
  const char* cities[] = {"Lisbon", "Oslo", "Kyoto", "Quito", "Accra"};
  // Counting starts at 1, so the first row is 1,customer-1,Oslo,7.5 and Lisbon first appears at
  // row 5. No value holds a comma or a quote, which is why nothing is quoted here.
  for (int i = 1; i <= 25; ++i) {
    csv += QByteArray::number(i) + ",customer-" + QByteArray::number(i) + "," + cities[i % 5] + "," +
           QByteArray::number(i * 7.5, 'f', 1) + "\n";
  }
  return csv;
}

// Builds the data by column, as a record batch wants it, with id, name and credit but no city. The
// loop's bounds and formulas repeat those of customersCsv and have to change together with them
// for the two files to agree.
QByteArray customersArrow() {
  const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64")), ArrowField("name", parseArrowDataType("utf8")),
                            ArrowField("credit", parseArrowDataType("float64"))});
  std::vector<ArrowValue> ids;
  std::vector<ArrowValue> names;
  std::vector<ArrowValue> credits;
  for (int i = 1; i <= 25; ++i) {
    ids.emplace_back(std::int64_t(i));
    names.emplace_back("customer-" + std::to_string(i));
    credits.emplace_back(i * 7.5);
  }
  // Each array takes its field from the schema itself, in schema order, so names and types can't
  // drift apart. The vectors are moved in and aren't usable afterwards.
  return writeArrowIpcRecordBatch(schema, {std::make_shared<ArrowValueArray>(schema.fields()[0], std::move(ids)),
                                           std::make_shared<ArrowValueArray>(schema.fields()[1], std::move(names)),
                                           std::make_shared<ArrowValueArray>(schema.fields()[2], std::move(credits))});
}

}  // namespace

// Returns a fresh map on each call, with the media type beside the bytes. The room's name goes
// into the README, the diagram and the report; the other files are the same for every room.
std::map<std::string, FixtureFile> sampleFiles(const std::string& roomName) {
  std::map<std::string, FixtureFile> files;
  files["README.md"] = {text("# " + roomName + "\n\n"
                             "Files the team shares in this room.\n\n"
                             "## What is here\n\n"
                             "- `src/` — the analysis code\n"
                             "- `data/measurements.tsv` — the raw readings\n"
                             "- `docs/report.pdf` — the quarterly report\n\n"
                             "| Sensor | Status |\n|---|---|\n| sensor-0 | calibrated |\n| sensor-5 | **due** |\n\n"
                             "```python\nprint(\"hello from the room\")\n```\n"),
                        "text/markdown"};
  files["notes/todo.txt"] = {text("Calibrate sensor-5\nReview the quarterly report\nAsk the agent for a summary\n"),
                             "text/plain"};
  files["src/analysis.py"] = {text("import statistics\n\n\n"
                                   "def summarise(readings):\n"
                                   "    \"\"\"The mean and spread of the readings.\"\"\"\n"
                                   "    return statistics.mean(readings), statistics.pstdev(readings)\n\n\n"
                                   "if __name__ == \"__main__\":\n"
                                   "    print(summarise([20.1, 21.4, 19.8]))\n"),
                              "text/x-python"};
  files["src/server.ts"] = {text("import { createServer } from \"node:http\";\n\n"
                                 "const port = Number(process.env.PORT ?? 8080);\n\n"
                                 "createServer((request, response) => {\n"
                                 "  response.setHeader(\"content-type\", \"application/json\");\n"
                                 "  response.end(JSON.stringify({ path: request.url, ok: true }));\n"
                                 "}).listen(port);\n"),
                            "text/typescript"};
  files["config/settings.json"] = {text("{\n  \"sensors\": 8,\n  \"unit\": \"celsius\",\n  \"alerts\": true\n}\n"),
                                   "application/json"};
  files["images/diagram.png"] = {diagramPng(roomName), "image/png"};
  files["docs/report.pdf"] = {reportPdf(roomName), "application/pdf"};
  files["data/measurements.tsv"] = {measurementsTsv(), "text/tab-separated-values"};
  files["data/customers.csv"] = {customersCsv(), "text/csv"};
  files["data/customers.arrow"] = {customersArrow(), "application/vnd.apache.arrow.stream"};
  return files;
}

Json documentSchema() {
  // This local text makes a string property and hides the file-level helper of the same name
  // inside this function.
  auto text = [](const char* name) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, false);
  };
  auto children = [](std::vector<std::string> tags) {
    return std::make_shared<ChildProperty>("children", std::move(tags));
  };
  const std::vector<std::string> blocks = {"heading", "content", "step", "file", "plan"};
  // A document may hold any of the five block types, while a plan holds steps only, so plans don't
  // nest. The last argument names the root and has to match one of the element types, as do the
  // tags in the child lists.
  return VornSchema(
             {
                 ElementType("document", {children(blocks)}),
                 ElementType("heading", {text("text")}),
                 ElementType("content", {text("text")}),
                 ElementType("step", {text("description")}),
                 ElementType("file", {text("name")}),
                 ElementType("plan", {children({"step"})}),
             },
             "document")
      .toJson();
}

// The shape of schema documents: element types with their attributes and
// the lists of children they allow.
Json schemaDocumentSchema() {
  auto text = [](const char* name) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, false);
  };
  auto children = [](const char* name, std::vector<std::string> tags) {
    return std::make_shared<ChildProperty>(name, std::move(tags));
  };
  // The nesting runs schema, elements, element, properties, then attribute or child_elements; the
  // latter points to other elements through element_reference, by tag name. References instead of
  // nested elements let a described schema be recursive without the document being so.
  return VornSchema(
             {
                 ElementType("schema", {text("root_tag_name"), children("elements", {"element"})}),
                 ElementType("element", {text("tag_name"), text("description"),
                                         children("properties", {"attribute", "child_elements"})}),
                 ElementType("attribute", {text("name"), text("type"), text("description")}),
                 ElementType("child_elements",
                             {text("name"), text("description"), children("refs", {"element_reference"})}),
                 ElementType("element_reference", {text("tag_name")}),
             },
             "schema")
      .toJson();
}

void seedRoom(const std::string& roomName, testing::TestStorageToolkit& storage, testing::TestDatasetToolkit& datasets,
              testing::TestSyncToolkit& sync) {
  // Files go in first: the same map is handed to the datasets further down for imports and
  // exports.
  for (auto& [path, file] : sampleFiles(roomName)) storage.files[path] = {file.data, file.mimeType};
  // The document's content lives in the room's sync log; the file marks it
  // in the storage listing.
  storage.files[kSampleDocument] = {QByteArray(), "application/vnd.tandrel.document"};
  sync.setDocument(kSampleDocument, documentSchema());
  storage.files[kSampleSchemaDocument] = {QByteArray(), "application/vnd.tandrel.schema"};
  sync.setDocument(kSampleSchemaDocument, schemaDocumentSchema());

  const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64"), false),
                            ArrowField("sensor", parseArrowDataType("utf8")),
                            ArrowField("reading", parseArrowDataType("float64")),
                            ArrowField("in_range", parseArrowDataType("bool"))});
  testing::TestRows rows;
  rows.reserve(kSampleTableRows);
  for (int i = 0; i < kSampleTableRows; ++i) {
    // The curve runs from about 14 to 27, so that in_range gets both values. For i = 0 the reading
    // is 20.0 and in range; for i = 58 it is about 20 + 6 + 0.6 = 26.6 and out of range. Rounding
    // to cents happens before the comparison, so the flag agrees with the value stored.
    const double reading = std::round((20.0 + std::sin(i / 37.0) * 6.0 + (i % 13) * 0.1) * 100.0) / 100.0;
    rows.push_back({ArrowValue(std::int64_t(i + 1)), ArrowValue("sensor-" + std::to_string(i % 16)),
                    ArrowValue(reading), ArrowValue(reading > 15.0 && reading < 25.0)});
  }
  datasets.setBatchRows(1000);
  // Three versions (the rows grow in two appends), and a changed copy on
  // the branch "dev".
  testing::TestRows devRows = rows;
  // Changes only the sensor column, for example sensor-3 to dev-sensor-3, so ids and readings
  // still line up with the main branch.
  for (auto& row : devRows) row[1] = ArrowValue("dev-" + row[1].text());
  const auto firstAppend = std::ptrdiff_t(kSampleTableRows - 1000);
  const auto secondAppend = std::ptrdiff_t(kSampleTableRows - 500);
  // The three half-open ranges meet without gap or overlap: ids 1 to 9000, then 9001 to 9500, then
  // 9501 to 10000. Both offsets derive from kSampleTableRows, which must therefore stay above 1000
  // for the first version to have rows.
  datasets.putTable(kSampleTable, schema, testing::TestRows(rows.begin(), rows.begin() + firstAppend));
  datasets.insertRows(kSampleTable, testing::TestRows(rows.begin() + firstAppend, rows.begin() + secondAppend));
  datasets.insertRows(kSampleTable, testing::TestRows(rows.begin() + secondAppend, rows.end()));
  datasets.putTable(kSampleTable, schema, std::move(devRows), {}, "dev");
  seedDatasetNamespaces(datasets);
  // Imports read, and exports write, the room's files.
  datasets.useStorage(storage.files);
  testing::TestRows thread;
  // Seeds sequences 0 to 23, four whole turns of six rows, so the first row to append afterwards
  // is number kSampleThreadRows.
  for (int i = 0; i < kSampleThreadRows; ++i) thread.push_back(sampleThreadRow(i));
  datasets.putTable(kSampleThreadTable,
                    ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")),
                                 ArrowField("sequence", parseArrowDataType("int64")),
                                 ArrowField("type", parseArrowDataType("utf8")),
                                 ArrowField("turn_id", parseArrowDataType("utf8")),
                                 ArrowField("data", parseArrowDataType("utf8"))}),
                    std::move(thread), {kSampleThreadNamespace});
}

// Derives the whole row from its number, which must not be negative because it picks the type by
// remainder. Sequence 8 gives 8 % 6 = 2, a text delta, in turn 8 / 6 = 1 with the id item-1008.
// The values follow the column order of the thread table in seedRoom; type and turn also appear
// inside the data column's JSON.
std::vector<ArrowValue> sampleThreadRow(int sequence) {
  static const char* const kTypes[] = {"tandrel.user.message", "tandrel.agent.turn.started",
                                       "tandrel.agent.text.delta", "tandrel.agent.tool_call",
                                       "tandrel.agent.text.delta", "tandrel.agent.turn.ended"};
  const std::string type = kTypes[sequence % 6];
  const std::string turn = "turn-" + std::to_string(sequence / 6);
  const Json data = {{"type", type}, {"turn_id", turn}, {"text", "part " + std::to_string(sequence)}};
  return {ArrowValue("item-" + std::to_string(1000 + sequence)), ArrowValue(std::int64_t(sequence)),
          ArrowValue(type), ArrowValue(turn), ArrowValue(data.dump())};
}

// Does nothing when the thread table isn't there. The number isn't checked against the rows
// present, so the caller must count upwards: a repeated one would add a second row with the same
// item_id.
void appendSampleThreadRow(testing::TestDatasetToolkit& datasets, int sequence) {
  if (!datasets.table(kSampleThreadTable, {kSampleThreadNamespace})) return;
  datasets.insertRows(kSampleThreadTable, {sampleThreadRow(sequence)}, {kSampleThreadNamespace});
}

// Puts the name orders in three places, the default namespace, sales/eu and the branch dev, with
// 3, 4 and 5 rows and different customer prefixes, so a lookup that lands in the wrong place shows
// at once. All tables share one schema, returns included.
void seedDatasetNamespaces(testing::TestDatasetToolkit& datasets) {
  const ArrowSchema orders({ArrowField("id", parseArrowDataType("int64"), false),
                            ArrowField("customer", parseArrowDataType("utf8")),
                            ArrowField("total", parseArrowDataType("float64"))});
  const auto rows = [](int count, const std::string& prefix) {
    testing::TestRows out;
    for (int i = 1; i <= count; ++i) {
      out.push_back({ArrowValue(std::int64_t(i)), ArrowValue(prefix + std::to_string(i)), ArrowValue(i * 12.5)});
    }
    return out;
  };
  datasets.putTable("orders", orders, rows(3, "customer-"));
  datasets.putTable("orders.v3", orders, rows(2, "legacy-"));
  // A space and a percent sign in the name put the quoting of table names to use.
  datasets.putTable("my table%", orders, rows(1, "escaped-"));
  datasets.putTable("orders", orders, rows(4, "eu-"), {"sales", "eu"});
  datasets.putTable("returns", orders, rows(2, "return-"), {"sales", "eu"});
  datasets.putTable("orders", orders, rows(5, "dev-"), {}, "dev");
}

}  // namespace tandrel::loopback
