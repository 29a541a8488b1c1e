#pragma once

// The rules and texts of the image registry pages, headless: the repository
// path and image tag checks, the reference of a repository and of one of its
// images, the size and time texts of the images table, its column widths,
// and the texts of the selection and of a bulk deletion.

#include "core/timestamp.h"
#include "tandrel/common/record_reader.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::studio {

// One component of a repository path: lower-case letters and digits in runs
// joined by one ".", one "_", two "_" or any number of "-".
[[nodiscard]] const QRegularExpression& repositoryComponentPattern();
// "required" for a blank name, "must be a valid OCI repository path" when a
// component of the trimmed name is empty or breaks the pattern; none when valid.
[[nodiscard]] std::optional<QString> validateRepositoryName(const QString& name);

// "<host>/<key>/<name>" with the configuration's registry host, else
// "<key>/<name>" (also without any configuration).
[[nodiscard]] std::string repositoryRef(std::string_view projectKey, std::string_view name);
// The repository reference, "@" and the digest.
[[nodiscard]] QString imageReference(const QString& repositoryReference, const std::string& digest);

// "—" for none; bytes below 1024 as "N B"; then KiB and MiB, two decimals
// below 10, one above (there is no larger unit).
[[nodiscard]] QString formatManifestSize(std::optional<std::int64_t> bytes);
// Local time as "yyyy-MM-dd HH:mm:ss".
[[nodiscard]] QString formatImageUpdatedAtExact(const Timestamp& time);

// A letter, digit or "_", then up to 127 letters, digits, "_", "." or "-".
[[nodiscard]] const QRegularExpression& imageTagPattern();
// The tags of the tag editor: split at runs of line feeds and commas,
// trimmed, blanks dropped, the first of repeated tags kept in order. A piece
// that breaks the pattern fails with the FormatException
// 'Tag "<piece>" must be a valid OCI image tag'.
[[nodiscard]] TextList parseImageTags(const std::string& text);
// One tag per line.
[[nodiscard]] QString formatImageTagEditorValue(const TextList& tags);

// The images table's columns at `available` width (760 when unbounded): the
// selection and menu columns 52, "Updated" 118, "Size" 90; "Image" 45 % of
// the rest (at least 180 in all) and "Tags" the remainder.
struct ImageColumnWidths {
  double select = 52;
  double image = 0;
  double tags = 0;
  double updated = 118;
  double size = 90;
  double menu = 52;
};
[[nodiscard]] ImageColumnWidths imageColumnWidths(std::optional<double> available);

// "Images in repository", "1 image selected", "N images selected".
[[nodiscard]] QString imageSelectionCaption(int selected);
// The bulk deletion's question, and its list of references: at most five,
// then "\n...and N more".
[[nodiscard]] QString deleteImagesQuestion(int count);
[[nodiscard]] QString deleteImagesBody(const std::vector<QString>& references);
// "Preparing delete" before the first image, then "Deleting <digest> (k of n)".
[[nodiscard]] QString bulkDeleteProgressLine(const std::optional<std::string>& digest, int finished, int count);
// The toast's text after a bulk deletion: "Deleted 1 image", "Deleted N
// images", or with failures "Deleted N; failed M: <first failure>".
[[nodiscard]] QString bulkDeleteOutcomeText(int deleted, int failed, const QString& firstFailure);

}  // namespace tandrel::studio
