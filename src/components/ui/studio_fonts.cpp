/*
 * Registers the bundled font files with Qt's application font database and builds the QFonts that
 * name them. The loader walks a fixed table family by family and keeps the finished families in a
 * process-wide list, so a later call reports those without opening their files again. Once the
 * icon family is in that list, two of its glyphs are probed as well. Problems end up both in the
 * returned report and in the log.
 */
#include "components/ui/studio_fonts.h"

#include "core/logging.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <array>

namespace tandrel::studio {
namespace {

const Logger& fontLogger() {
  static const Logger logger("tandrel.fonts");
  return logger;
}

struct FamilyFiles {
  const char* family;
  std::array<const char*, 5> files;
};

// The file names npm_assets.cmake copies into the assets' "fonts/".
constexpr std::array<FamilyFiles, 3> kFamilies{{
    {kCodeFontFamily,
     {"SourceCodePro-Regular.ttf", "SourceCodePro-It.ttf", "SourceCodePro-Medium.ttf", "SourceCodePro-Semibold.ttf",
      "SourceCodePro-Bold.ttf"}},
    {kSlideFontFamily,
     {"outfit-latin-400-normal.woff2", "outfit-latin-500-normal.woff2", "outfit-latin-600-normal.woff2",
      "outfit-latin-700-normal.woff2", nullptr}},
    {kIconFontFamily, {"lucide.ttf", nullptr, nullptr, nullptr, nullptr}},
}};

// Only families whose listed files all loaded get in here; a family that failed stays out, so the
// next call tries it again from its first file.
QStringList& loadedFamilies() {
  static QStringList families;
  return families;
}

}  // namespace

FontLoadReport loadStudioFonts(const QString& fontsDir) {
  FontLoadReport report;
  const QDir dir(fontsDir);
  for (const auto& entry : kFamilies) {
    const QString family = QString::fromLatin1(entry.family);
    if (loadedFamilies().contains(family)) {
      report.loadedFamilies << family;
      continue;
    }
    QString failure;
    for (const char* file : entry.files) {
      // Shorter file lists are padded with nullptr, so the first null ends the family.
      if (!file) break;
      const QString path = dir.filePath(QString::fromLatin1(file));
      const int id = QFontDatabase::addApplicationFont(path);
      if (id < 0) {
        failure = QStringLiteral("The font %1 could not be loaded from %2; the system's faces are used instead")
                      .arg(family, path);
        break;
      }
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (families.isEmpty()) {
        failure = QStringLiteral("The font file %1 holds no font family").arg(path);
        break;
      }
      // Some packaged faces name their family after one weight ("Outfit
      // Thin"): the name views use then resolves to it.
      if (!families.contains(family) && !QFont::substitutes(family).contains(families.first())) {
        // Several weight files can report the same family name; the check against the existing
        // substitutes adds it once instead of once per file.
        QFont::insertSubstitution(family, families.first());
      }
    }
    if (failure.isEmpty()) {
      loadedFamilies() << family;
      report.loadedFamilies << family;
    } else {
      report.failures << failure;
      fontLogger().warning(failure.toStdString());
    }
  }
  // Probing waits for a registered icon family, so a font that failed to load gives one failure
  // rather than one more per glyph.
  if (loadedFamilies().contains(QString::fromLatin1(kIconFontFamily))) {
    for (char32_t codePoint : {icons::kMoreVertical, icons::kClose}) {
      if (iconFontHasGlyph(codePoint)) continue;
      const QString failure = QStringLiteral("The icon font has no glyph at code point %1").arg(uint(codePoint));
      report.failures << failure;
      fontLogger().warning(failure.toStdString());
    }
  }
  return report;
}

QFont iconFont(int pixelSize) {
  QFont font(QString::fromLatin1(kIconFontFamily));
  font.setPixelSize(pixelSize);
  // Without merging, Qt does not borrow a missing glyph from another font, which could show an
  // unrelated symbol for a private-use code point.
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

QFont codeFont(int pixelSize) {
  QFont font(QString::fromLatin1(kCodeFontFamily));
  font.setPixelSize(pixelSize);
  font.setStyleHint(QFont::Monospace);
  return font;
}

bool iconFontHasGlyph(char32_t codePoint) {
  const QFont font = iconFont(16);
  // QFontInfo names the family Qt really matched; without this check a fallback font's glyph could
  // count as the icon font's.
  if (QFontInfo(font).family() != QString::fromLatin1(kIconFontFamily)) return false;
  return QFontMetrics(font).inFontUcs4(uint(codePoint));
}

}  // namespace tandrel::studio
