/*
 * Checks how a path is sorted into a kind of preview, using tables of paths and expected results.
 * The rules run in a fixed order and the first match wins, so several rows exist to show which
 * rule comes earlier. The other tests cover viewers registered at run time, which kinds load from
 * room storage, and the width limit for the narrow layout.
 */
#include "components/file_preview/file_kind.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace tandrel::studio {
namespace {

// Registers a custom viewer for the test's length.
struct ScopedCustomViewer {
  // The registry is shared by the whole program and keyed by extension without a dot. The
  // destructor erases the entry rather than restoring one that was there before.
  explicit ScopedCustomViewer(std::string extension) : extension_(std::move(extension)) {
    customViewers()[extension_] = [](const CustomViewerArgs&) { return new QWidget; };
  }
  ~ScopedCustomViewer() { customViewers().erase(extension_); }
  std::string extension_;
};

TEST(ClassifyFile, TestsRunInTheirOrderOnLowercasedExtensions) {
  // docs/readme.txt is markdown though notes.txt is code, so the README name is tested ahead of
  // the extension. "notes." and "folder/" leave no extension to match and end up unknown.
  const std::vector<std::pair<const char*, FileKind>> cases{
      {"README", FileKind::markdown},        {"docs/readme.txt", FileKind::markdown},
      {"README.md", FileKind::markdown},     {"docs/Guide.MD", FileKind::markdown},
      {"notes.txt", FileKind::code},         {"LICENSE", FileKind::code},
      {"Dockerfile", FileKind::code},        {"config.yml", FileKind::code},
      {"main.go", FileKind::code},           {"data.json", FileKind::code},
      {"data.csv", FileKind::unknown},       {"logo.svg", FileKind::image},
      {"photo.JPEG", FileKind::image},       {"a/b/c.heic", FileKind::image},
      {"data.table", FileKind::lance},       {"x.lance", FileKind::lance},
      {"chat.thread", FileKind::thread},     {"sheet.TSV", FileKind::tsv},
      {"clip.mov", FileKind::video},         {"song.ogg", FileKind::audio},
      {"paper.pdf", FileKind::pdf},          {"rows.parquet", FileKind::parquet},
      {"deck.pptx", FileKind::office},       {"archive.zip", FileKind::unknown},
      {"", FileKind::unknown},               {"notes.", FileKind::unknown},
      {"folder/", FileKind::unknown},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(classifyFile(path), kind) << path;
}

TEST(ClassifyFile, CustomViewersComeAfterTheDocumentKindsAndBeforeImages) {
  // The elements are built in place. A temporary copy would erase its extension again when
  // destroyed.
  const ScopedCustomViewer viewers[] = {ScopedCustomViewer("png"), ScopedCustomViewer("md"),
                                        ScopedCustomViewer("thread"), ScopedCustomViewer("table"),
                                        ScopedCustomViewer("tsv")};
  EXPECT_EQ(classifyFile("shot.PNG"), FileKind::custom);
  // These four are registered as well, yet their own kinds are found first.
  for (const char* path : {"a.md", "b.thread", "c.table", "d.tsv"}) EXPECT_NE(classifyFile(path), FileKind::custom) << path;
  EXPECT_EQ(classifyFile("e.jpg"), FileKind::image);
}

TEST(ClassifyFile, StorageBackedKindsAndNames) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"a.md", true},   {"b.pdf", true},  {"c.cpp", true},   {"d.tsv", true},  {"e.png", false},
      {"f.mp4", false}, {"g.zip", false}, {"h.thread", false}, {"README", true},
  };
  for (const auto& [path, fromStorage] : cases) {
    EXPECT_EQ(filePreviewLoadsFromRoomStorage(path), fromStorage) << path;
  }
  EXPECT_EQ(toString(FileKind::image), "FileKind.image");
  EXPECT_EQ(toString(FileKind::unknown), "FileKind.unknown");
  // Pins the number, so adding a kind ahead of custom fails here.
  EXPECT_EQ(static_cast<int>(FileKind::custom), 11);
}

TEST(ClassifyFile, TheDownloadMenuNeedsAWindowOfSixHundredPixels) {
  // An unknown width counts as wide, unlike a width of 0.
  const std::vector<std::pair<std::optional<int>, bool>> cases{
      {599, true}, {600, false}, {1280, false}, {0, true}, {std::nullopt, false}};
  for (const auto& [width, narrow] : cases) EXPECT_EQ(usesMobilePreviewLayout(width), narrow) << width.value_or(-1);
}

}  // namespace
}  // namespace tandrel::studio
