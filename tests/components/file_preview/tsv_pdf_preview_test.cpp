/*
 * Checks the TSV and PDF previews, from raw bytes up to files loaded through a room client. The
 * PDF helpers build documents in memory, either painted by Qt or written object by object so that
 * the page tree can be malformed. The parser and the height rule are tested as plain functions.
 * The storage tests put files in the fake storage, show one preview at a time and wait until it
 * reports that it is loaded, which also happens when loading fails.
 */
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/file_preview/pdf_preview.h"
#include "components/file_preview/tsv_preview.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "preview_room.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>

namespace tandrel::studio {
namespace {

using testing::pumpUntil;
using testing::StoredFile;

// Paints the given number of pages, each with its own number as text, and returns the finished
// file.
QByteArray pdfOfPages(int pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle("Fixture");
  QPainter painter(&writer);
  for (int page = 0; page < pages; ++page) {
    // The writer begins on its first page, so a new one is started only between pages: two pages
    // need one call.
    if (page > 0) writer.newPage();
    painter.drawText(200, 200, QString("Page %1").arg(page + 1));
  }
  // Ending the painter completes the document; bytes returned before that would lack its closing
  // part.
  painter.end();
  return bytes;
}

// A PDF of a catalogue and the page tree `pages` (objects 2 on), with its
// cross-reference table.
QByteArray pdfWithPageTree(const QByteArrayList& pages) {
  // The catalogue is object 1 and points at object 2, so the first entry of pages must be the root
  // of the page tree. Entry i of pages becomes object i + 2.
  const QByteArrayList objects = QByteArrayList{"<< /Type /Catalog /Pages 2 0 R >>"} + pages;
  QByteArray pdf = "%PDF-1.4\n";
  QByteArrayList offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it marks the object's first byte. The
    // header is 9 bytes long, which makes the first offset 0000000009.
    offsets.append(QByteArray::number(pdf.size()).rightJustified(10, '0'));
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list. A catalogue and one page tree node give "0 3".
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes, so the space before the line break counts: 10 digits of
  // offset plus these 10 characters.
  for (const QByteArray& offset : offsets) pdf += offset + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// Covers page trees that lead to no page, two of them circular. Loading must end with an error and
// no view, and the preview must survive being deleted straight afterwards.
TEST(PdfPreviewOfBytes, ADocumentWithoutPagesIsAnInvalidFormatAndMayGoAtOnce) {
  const std::vector<std::pair<const char*, QByteArrayList>> cases{
      {"page tree that is its own kid", {"<< /Type /Pages /Kids [2 0 R] >>"}},
      {"page tree looping through a kid",
       {"<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] >>"}},
      {"empty page tree", {"<< /Type /Pages /Kids [] /Count 0 >>"}},
  };
  for (const auto& [name, pages] : cases) {
    SCOPED_TRACE(name);
    auto* preview = PdfPreview::fromBytes(pdfWithPageTree(pages), "pages.pdf");
    ASSERT_TRUE(pumpUntil([&] { return preview->isLoaded(); }));
    EXPECT_FALSE(preview->view());
    EXPECT_EQ(preview->error(), "Invalid file format");
    // Before the failed document's deferred deletion has run.
    delete preview;
    // Runs the pending deferred deletions now, for all objects, so that one still aimed at
    // something the preview already destroyed would show up within this case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // One page is enough to be shown.
  auto* paged = PdfPreview::fromBytes(pdfOfPages(1), "paged.pdf");
  ASSERT_TRUE(pumpUntil([&] { return paged->isLoaded(); }));
  EXPECT_TRUE(paged->view());
  delete paged;
}

// A quote is an ordinary character, and lines holding only whitespace are skipped. Rows keep their
// own length, shorter or longer than the header.
TEST(ParseTsv, SplitsAtEveryTabWithoutQuoting) {
  struct Case {
    const char* name;
    QString text;
    TsvData data;
  };
  // The "line ends" case mixes all three line breaks and ends without one: the lone \r still
  // separates rows, and "5\t6" still counts as the third.
  const std::vector<Case> cases{
      {"empty", "", {}},
      {"blank lines", "\n  \r\n\t\n", {}},
      {"header only", "a\tb\n", {{"a", "b"}, {}}},
      {"line ends", "a\tb\r\n1\t2\r3\t4\n5\t6", {{"a", "b"}, {{"1", "2"}, {"3", "4"}, {"5", "6"}}}},
      {"empty fields and quotes kept", "a\t\"b\n\"x\t\ty \n", {{"a", "\"b"}, {{"\"x", "", "y "}}}},
      {"ragged rows", "a\tb\tc\n1\n1\t2\t3\t4\n", {{"a", "b", "c"}, {{"1"}, {"1", "2", "3", "4"}}}},
      {"blank lines between", "h\n\n   \nv\n", {{"h"}, {{"v"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TsvData data = parseTsv(c.text);
    EXPECT_EQ(data.header, c.data.header);
    EXPECT_EQ(data.rows, c.data.rows);
  }
  // Without a given height the grid takes 720. Otherwise it gets the height less 24, never below
  // zero: 500 gives 476, while 20 gives 0 and not -4.
  const std::vector<std::pair<std::optional<int>, int>> heights{{std::nullopt, 720}, {20, 0}, {24, 0}, {500, 476}};
  for (const auto& [incoming, grid] : heights) EXPECT_EQ(tsvGridHeight(incoming), grid) << incoming.value_or(-1);
}

// Shows one storage preview at a time in a visible window. The destructor deletes it first, while
// the client and the server in the base class still exist.
class StoragePreviewTest : public PreviewRoomTest {
protected:
  StoragePreviewTest() {
    window.resize(800, 600);
    window.show();
  }
  ~StoragePreviewTest() override {
    delete shown;
    async::drainMicrotasks();
  }
  // Starts the client on first use and replaces the preview shown before, so a reference returned
  // by an earlier call is dangling after the next one.
  template <class Preview>
  Preview& show(const char* path) {
    if (!client) startClient();
    delete shown;
    auto* preview = new Preview(path, client.get(), &window);
    shown = preview;
    preview->setGeometry(0, 0, 800, 600);
    preview->show();
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is
    // recorded and the test goes on.
    EXPECT_TRUE(pumpUntil([&] { return preview->isLoaded(); }));
    return *preview;
  }
  // Gives an empty string when the preview shows no centred text, as when it shows a table.
  [[nodiscard]] QString shownText() const {
    auto* text = findDescendant<CenteredText>(shown);
    return text ? text->text() : QString();
  }

  QWidget window;
  QWidget* shown = nullptr;
};

TEST_F(StoragePreviewTest, ATsvFileBecomesATable) {
  // The third data row is a single byte that is not valid UTF-8. It must become one replacement
  // character, and the row's missing second field an empty cell.
  storage.files["rows.tsv"] = StoredFile{"name\tsize\r\nalpha\t1\r\nbeta\t2\textra\r\n\xff\n", "text/tab-separated-values"};
  storage.files["blank.tsv"] = StoredFile{"\n \n", "text/tab-separated-values"};
  storage.files["header.tsv"] = StoredFile{"only\tcolumns\n", "text/tab-separated-values"};

  auto& rows = show<TsvPreview>("rows.tsv");
  ASSERT_TRUE(rows.table());
  EXPECT_EQ(rows.table()->columnCount(), 2);
  EXPECT_EQ(rows.table()->rowCount(), 3);
  EXPECT_EQ(rows.table()->cellText(1, 1), "2");  // the extra field is not shown
  EXPECT_EQ(rows.table()->cellText(2, 0), QString(QChar(0xfffd)));
  EXPECT_EQ(rows.table()->cellText(2, 1), "");
  EXPECT_EQ(rows.table()->options().height, 600 - 24);
  EXPECT_FALSE(rows.table()->options().showRowNumbers);
  EXPECT_TRUE(rows.table()->options().autoSizeRows);
  // Resizing an open preview works out the grid height again, here down to the floor of zero.
  rows.resize(800, 20);
  EXPECT_EQ(rows.table()->options().height, 0);

  show<TsvPreview>("blank.tsv");
  EXPECT_EQ(shownText(), "No rows found");
  // A header without rows still makes a table; only a file with no header either gets the message.
  auto& header = show<TsvPreview>("header.tsv");
  ASSERT_TRUE(header.table());
  EXPECT_EQ(header.table()->columnCount(), 2);
  EXPECT_EQ(header.table()->rowCount(), 0);

  show<TsvPreview>("missing.tsv");
  EXPECT_TRUE(shownText().startsWith("Unable to load TSV preview: ")) << shownText().toStdString();
}

TEST_F(StoragePreviewTest, APdfFileIsRenderedOrSaysWhyNot) {
  storage.files["paper.pdf"] = StoredFile{pdfOfPages(2), "application/pdf"};
  storage.files["broken.pdf"] = StoredFile{"%PDF-1.4 not really", "application/pdf"};

  auto& paper = show<PdfPreview>("paper.pdf");
  ASSERT_TRUE(paper.view());
  EXPECT_EQ(paper.document()->pageCount(), 2);
  EXPECT_FALSE(paper.grab().isNull());

  auto& broken = show<PdfPreview>("broken.pdf");
  EXPECT_FALSE(broken.view());
  EXPECT_TRUE(shownText().startsWith("Unable to load PDF: ")) << shownText().toStdString();
  // The text must be longer than the prefix, so a reason has to follow it.
  EXPECT_GT(shownText().size(), QString("Unable to load PDF: ").size());

  show<PdfPreview>("missing.pdf");
  EXPECT_TRUE(shownText().startsWith("Unable to load PDF: ")) << shownText().toStdString();
  // None of the three loads asked for a download address, so the PDF preview gets its bytes
  // without one.
  EXPECT_EQ(addressLookups, 0);
}

}  // namespace
}  // namespace tandrel::studio
