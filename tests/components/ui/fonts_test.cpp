/*
 * Loads the studio's fonts and checks the families, glyphs and log records that come of it, then
 * compares the icon constants with the code point table of the icon package. The first test
 * depends on its order: a load from a missing directory, one from the real assets, then the
 * missing directory again, which now succeeds because the loaded state outlasts the call. The
 * second test needs no loaded font and reads its table from the source tree, whereas the first
 * takes its fonts from the build's output.
 */
#include "components/ui/studio_fonts.h"

#include "core/json.h"
#include "core/logging.h"
#include "support/test_support.h"

#include <QFile>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

QString fontsDir() { return QString::fromStdString(testing::binaryDir()) + "/share/tandrel_studio/assets/fonts"; }

TEST(StudioFontsTest, AMissingFileFallsBackWithOneWarningThenTheAssetsLoad) {
  {
    // This capture ends with its block, which keeps the three expected warnings apart from the
    // second load, where no record at all is allowed.
    LogCapture logs;
    const auto report = loadStudioFonts(QStringLiteral("/nonexistent/fonts"));
    EXPECT_EQ(report.failures.size(), 3);
    EXPECT_EQ(logs.records().size(), 3u);
    EXPECT_TRUE(logs.contains("The font Source Code Pro could not be loaded"));
  }
  LogCapture logs;
  const auto report = loadStudioFonts(fontsDir());
  EXPECT_TRUE(report.ok()) << report.failures.join("; ").toStdString();
  EXPECT_TRUE(logs.records().empty());
  // The list compares in order, so the sequence of loading is checked as well as the names.
  EXPECT_EQ(report.loadedFamilies, (QStringList{"Source Code Pro", "Outfit", "lucide"}));
  // QFontInfo reports the font that was actually matched, so a silent substitute would show here.
  EXPECT_EQ(QFontInfo(codeFont(13)).family(), "Source Code Pro");
  EXPECT_TRUE(QFontInfo(codeFont(13)).fixedPitch());
  // Only the first six characters count, so a family name with a suffix, such as "Outfit Medium",
  // passes too.
  EXPECT_EQ(QFontInfo(QFont(kSlideFontFamily)).family().left(6), "Outfit");
  EXPECT_TRUE(iconFontHasGlyph(icons::kMoreVertical));
  EXPECT_TRUE(iconFontHasGlyph(icons::kClose));
  // Loading again changes nothing.
  EXPECT_TRUE(loadStudioFonts(QStringLiteral("/nonexistent/fonts")).ok());
}

TEST(StudioFontsTest, ThePinnedIconFontNamesTheGlyphsViewsUse) {
  // The package's own code point table, read independently of the font.
  QFile file(QString::fromStdString(testing::sourceDir()) +
             "/src/app/npm/node_modules/lucide-static/font/codepoints.json");
  // The npm package has to be installed in the source tree; without its table there is nothing to
  // compare and the test stops.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json table = json::parse(file.readAll().toStdString());
  EXPECT_EQ(table.at("more-vertical").get<int>(), int(icons::kMoreVertical));
  EXPECT_EQ(table.at("x").get<int>(), int(icons::kClose));
  EXPECT_EQ(table.at("ellipsis").get<int>(), int(icons::kMoreHorizontal));
  EXPECT_EQ(table.at("chevron-down").get<int>(), int(icons::kChevronDown));
  EXPECT_EQ(table.at("trash-2").get<int>(), int(icons::kTrash));
  EXPECT_EQ(table.at("copy").get<int>(), int(icons::kCopy));
  EXPECT_EQ(table.at("eye").get<int>(), int(icons::kEye));
  const std::pair<const char*, char32_t> shell[] = {
      {"chevron-left", icons::kChevronLeft},   {"chevron-right", icons::kChevronRight},
      {"refresh-cw", icons::kRefresh},         {"rotate-cw", icons::kRotateRestart},
      {"download", icons::kDownload},          {"file-text", icons::kFileText},
      {"log-out", icons::kLogOut},             {"arrow-left-right", icons::kArrowLeftRight},
      {"folder-kanban", icons::kFolderKanban}, {"external-link", icons::kExternalLink},
      {"circle-check", icons::kCircleCheck},   {"circle-user", icons::kCircleUser},
      {"triangle-alert", icons::kTriangleAlert}, {"loader-circle", icons::kLoaderCircle},
      {"image", icons::kImage},                {"paperclip", icons::kPaperclip},
      {"play", icons::kPlay},                  {"pause", icons::kPause},
      {"circle-x", icons::kCircleX},           {"arrow-up", icons::kArrowUp},
      {"save", icons::kSave},                  {"zoom-in", icons::kZoomIn},
      {"mic", icons::kMic}};
  // The name is streamed because all pairs share this line, and a failure would not otherwise say
  // which icon is off.
  for (const auto& [name, codePoint] : shell) EXPECT_EQ(table.at(name).get<int>(), int(codePoint)) << name;
}

}  // namespace
}  // namespace tandrel::studio
