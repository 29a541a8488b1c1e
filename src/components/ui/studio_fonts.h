#pragma once

// The typefaces that no system package supplies: the code face (Source Code
// Pro), the presentation slides' face (Outfit) and the kit's icon font, whose
// glyphs are addressed by code point. The build copies their files from the
// pinned npm packages into App's assets ("fonts/"); App loads them once at
// start-up, before any view is made.

#include <QFont>
#include <QString>
#include <QStringList>

namespace tandrel::studio {

inline constexpr const char* kCodeFontFamily = "Source Code Pro";
inline constexpr const char* kSlideFontFamily = "Outfit";
inline constexpr const char* kIconFontFamily = "lucide";

// Code points of the icon font that views name.
namespace icons {
inline constexpr char32_t kMoreVertical = 57527;  // three dots, stacked
inline constexpr char32_t kMoreHorizontal = 57526;
inline constexpr char32_t kClose = 57778;
inline constexpr char32_t kCheck = 57452;
inline constexpr char32_t kChevronDown = 57453;
inline constexpr char32_t kSearch = 57681;
inline constexpr char32_t kInfo = 57593;
inline constexpr char32_t kCircleAlert = 57463;
inline constexpr char32_t kPlus = 57661;
inline constexpr char32_t kCopy = 57502;
inline constexpr char32_t kEye = 57530;
inline constexpr char32_t kTrash = 57742;
inline constexpr char32_t kPencil = 57849;
inline constexpr char32_t kSettings = 57684;
inline constexpr char32_t kFolder = 57559;
inline constexpr char32_t kFile = 57536;
inline constexpr char32_t kChevronLeft = 57454;
inline constexpr char32_t kChevronRight = 57455;
inline constexpr char32_t kRefresh = 57669;          // refresh-cw
inline constexpr char32_t kRotateRestart = 57673;    // rotate-cw
inline constexpr char32_t kDownload = 57522;
inline constexpr char32_t kFileText = 57548;
inline constexpr char32_t kLogOut = 57614;
inline constexpr char32_t kArrowLeftRight = 57930;
inline constexpr char32_t kFolderKanban = 58566;
inline constexpr char32_t kExternalLink = 57529;
inline constexpr char32_t kCircleCheck = 57894;
inline constexpr char32_t kCircleUser = 58465;
inline constexpr char32_t kTriangleAlert = 57747;
inline constexpr char32_t kLoaderCircle = 57610;
inline constexpr char32_t kImage = 57590;
inline constexpr char32_t kPaperclip = 57645;
inline constexpr char32_t kPlay = 57660;
inline constexpr char32_t kPause = 57646;
inline constexpr char32_t kCircleX = 57476;
inline constexpr char32_t kArrowUp = 57418;
inline constexpr char32_t kMic = 57624;
inline constexpr char32_t kSave = 57677;
inline constexpr char32_t kZoomIn = 57782;
}  // namespace icons

struct FontLoadReport {
  QStringList loadedFamilies;
  // One text per family that could not be loaded (it falls back to the
  // system's faces), and one when the icon font lacks a glyph views name.
  QStringList failures;
  [[nodiscard]] bool ok() const { return failures.isEmpty(); }
};

// Loads every font file the kit lists from `fontsDir` into the application's
// font database. Each failure is logged once as a warning; loading again
// after a success does nothing.
FontLoadReport loadStudioFonts(const QString& fontsDir);

// The font of the icon glyphs at `pixelSize`, and of code.
[[nodiscard]] QFont iconFont(int pixelSize);
[[nodiscard]] QFont codeFont(int pixelSize);
// Whether the icon font has a glyph at `codePoint`.
[[nodiscard]] bool iconFontHasGlyph(char32_t codePoint);

}  // namespace tandrel::studio
