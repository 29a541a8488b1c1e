/*
 * Splits patches and diffs into one section per file. Both readers give each line to a
 * DiffLineCounter first, and test it for a file header only if the counter calls it `other`; the
 * remaining lines go to a SectionBuilder, which fills one section at a time and moves it into the
 * reading when the next file starts. The counter has to see headers too, because its hunk state
 * decides whether "--- x" is a removed line or a header. Both must finish with closeFile, or the
 * last file would be lost.
 */
#include "conversation/tool_calls/diff_file_sections.h"

#include "conversation/tool_calls/tool_call_summary_text.h"

#include <array>
#include <optional>

namespace tandrel::chat {

namespace {

// Collects the lines of the file being read.
class SectionBuilder final {
public:
  explicit SectionBuilder(DiffReading& reading) : reading_(reading) {}

  [[nodiscard]] bool hasFile() const { return open_; }
  [[nodiscard]] std::string_view path() const { return section_.path; }

  void startFile(std::string_view path) {
    closeFile();
    section_.path = std::string(path);
    open_ = true;
  }

  void addLine(std::string_view line, DiffLineKind kind) {
    // The line count decides, not the text: after an empty first line diff is still empty, yet the
    // second line needs its break.
    if (section_.lineCount != 0) section_.diff += '\n';
    section_.diff += line;
    ++section_.lineCount;
    if (kind == DiffLineKind::added) ++section_.counts.added;
    if (kind == DiffLineKind::removed) ++section_.counts.removed;
  }

  void closeFile() {
    if (!open_) return;
    // Trims the text alone. A section of "+a" and an empty line ends as "+a" with a lineCount of
    // 2.
    section_.diff.resize(trimWhiteSpaceEnd(section_.diff).size());
    reading_.files.push_back(std::move(section_));
    // The move leaves the old numbers behind, so the next file needs a fresh section to count from
    // zero.
    section_ = DiffFileSection{};
    open_ = false;
  }

private:
  DiffReading& reading_;
  DiffFileSection section_;
  bool open_ = false;
};

// "PREFIX" then an optional "a/" (or "b/") and at least one character.
std::optional<std::string_view> headerPath(std::string_view line, std::string_view prefix, std::string_view side) {
  if (!line.starts_with(prefix)) return std::nullopt;
  std::string_view path = line.substr(prefix.size());
  // The side goes only if something remains after it: "--- a/x.c" gives "x.c", but "--- a/" gives
  // "a/".
  if (path.starts_with(side) && path.size() > side.size()) path.remove_prefix(side.size());
  if (path.empty() || !hasNoLineTerminator(path)) return std::nullopt;
  return path;
}

struct GitPaths {
  std::string_view oldPath;
  std::string_view newPath;
};

// "diff --git a/X b/Y": X and Y split at the last " b/" that leaves both
// non-empty, as a greedy pattern splits them.
std::optional<GitPaths> gitHeaderPaths(std::string_view line) {
  constexpr std::string_view kPrefix = "diff --git a/";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = line.substr(kPrefix.size());
  if (!hasNoLineTerminator(rest)) return std::nullopt;
  std::size_t split = rest.size();
  while (split > 0) {
    // Searches backwards, each time from just before the last hit. "x b/y b/z" splits at 5 into "x
    // b/y" and "z"; in "x b/y b/" the hit at 5 leaves no new path, so the one at 1 gives "x" and
    // "y b/".
    split = rest.rfind(" b/", split - 1);
    if (split == std::string_view::npos || split == 0) return std::nullopt;
    if (split + 3 < rest.size()) return GitPaths{rest.substr(0, split), rest.substr(split + 3)};
  }
  return std::nullopt;
}

// The text whose lines the readers walk: trailing white space goes (line
// breaks included), so a final line break adds no empty line.
std::string_view withoutTrailingWhiteSpace(std::string_view text) { return trimWhiteSpaceEnd(text); }

}  // namespace

std::optional<std::string_view> envelopeFileHeaderPath(std::string_view line) {
  static constexpr std::array<std::string_view, 3> kHeaders{"*** Update File: ", "*** Add File: ",
                                                            "*** Delete File: "};
  for (const std::string_view header : kHeaders) {
    if (!line.starts_with(header)) continue;
    const std::string_view path = line.substr(header.size());
    if (path.empty() || !hasNoLineTerminator(path)) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

bool containsPatchEnvelopeMarker(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kMarkers{"*** Begin Patch", "*** Update File:", "*** Add File:",
                                                            "*** Delete File:"};
  for (const std::string_view marker : kMarkers) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

DiffReading readPatchEnvelope(std::string_view text) {
  DiffReading reading;
  if (!containsPatchEnvelopeMarker(text)) return reading;
  DiffLineCounter counter;
  SectionBuilder builder(reading);
  forEachLine(withoutTrailingWhiteSpace(text), [&](std::string_view line) {
    const DiffLineKind kind = counter.addLine(line);
    if (kind == DiffLineKind::other) {
      if (const auto path = envelopeFileHeaderPath(line)) {
        builder.startFile(trimWhiteSpace(*path));
        return;
      }
    }
    // A header with a blank path still ends the file before it; the path test then keeps the lines
    // that follow out of its section.
    if (builder.hasFile() && !builder.path().empty() && !line.starts_with("*** ")) builder.addLine(line, kind);
  });
  builder.closeFile();
  reading.counts = counter.counts();
  return reading;
}

DiffReading readUnifiedDiff(std::string_view text) {
  DiffReading reading;
  DiffLineCounter counter;
  SectionBuilder builder(reading);
  std::optional<std::string> pendingOldPath;
  const auto startFile = [&](std::string_view path) {
    path = trimWhiteSpace(path);
    if (path.empty() || path == "/dev/null") return;
    // A git diff usually names a file in "diff --git" and again in "+++". Without this test the
    // second header would split the file, leaving a first section with little but its "index"
    // line.
    if (builder.hasFile() && builder.path() == path) return;
    builder.startFile(path);
  };
  forEachLine(withoutTrailingWhiteSpace(text), [&](std::string_view line) {
    const DiffLineKind kind = counter.addLine(line);
    if (kind == DiffLineKind::other) {
      if (const auto paths = gitHeaderPaths(line)) {
        // A renamed file is listed under its new name.
        startFile(isBlank(paths->newPath) ? paths->oldPath : paths->newPath);
        pendingOldPath.reset();
        return;
      }
      if (const auto path = headerPath(line, "--- ", "a/")) {
        pendingOldPath = std::string(*path);
        return;
      }
      if (const auto path = headerPath(line, "+++ ", "b/")) {
        if (*path == "/dev/null") {
          // With nothing remembered the empty path starts no file, and the current one goes on.
          startFile(pendingOldPath ? std::string_view(*pendingOldPath) : std::string_view());
        } else {
          startFile(*path);
        }
        // Reset only after startFile has copied the path it may have been given a view of. A
        // leftover would name the wrong file at a later "+++ /dev/null".
        pendingOldPath.reset();
        return;
      }
    }
    if (builder.hasFile()) builder.addLine(line, kind);
  });
  builder.closeFile();
  reading.counts = counter.counts();
  return reading;
}

}  // namespace tandrel::chat
