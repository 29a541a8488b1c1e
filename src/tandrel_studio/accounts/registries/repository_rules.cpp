/*
 * Holds the name and tag rules, the size and time formats, the column split and the message texts
 * for repositories and their images. Results follow from the arguments, except that repositoryRef
 * consults the app configuration and the exact time uses the local zone. Tags make a round trip:
 * formatImageTagEditorValue writes one per line and parseImageTags reads them back.
 */
#include "tandrel_studio/accounts/registries/repository_rules.h"

#include "core/format_exception.h"
#include "session/tandrel_config.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace tandrel::studio {

const QRegularExpression& repositoryComponentPattern() {
  // Separators must stand between alphanumeric runs: "my-app__v2" matches, while "a..b" and "-app"
  // do not.
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*$"));
  return pattern;
}

// Returns nothing for a valid name, otherwise the complaint. "team//app" fails on its empty middle
// part. Outer spaces are ignored for the check, but the caller's string keeps them.
std::optional<QString> validateRepositoryName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("required");
  for (const QString& component : trimmed.split(QLatin1Char('/'))) {
    if (component.isEmpty() || !repositoryComponentPattern().match(component).hasMatch()) {
      return QStringLiteral("must be a valid OCI repository path");
    }
  }
  return std::nullopt;
}

std::string repositoryRef(std::string_view projectKey, std::string_view name) {
  if (const auto config = appConfig()) return config->projectRepositoryRef(projectKey, name);
  return std::string(projectKey) + "/" + std::string(name);
}

QString imageReference(const QString& repositoryReference, const std::string& digest) {
  return repositoryReference + QLatin1Char('@') + QString::fromStdString(digest);
}

// 1536 bytes give "1.50 KiB" and 20480 give "20.0 KiB". MiB is the largest unit, so bigger sizes
// simply get more digits.
QString formatManifestSize(std::optional<std::int64_t> bytes) {
  if (!bytes) return QStringLiteral("—");
  if (*bytes < 1024) return QString::number(*bytes) + QStringLiteral(" B");
  const double kib = double(*bytes) / 1024.0;
  if (kib < 1024) return QString::number(kib, 'f', kib < 10 ? 2 : 1) + QStringLiteral(" KiB");
  const double mib = kib / 1024.0;
  return QString::number(mib, 'f', mib < 10 ? 2 : 1) + QStringLiteral(" MiB");
}

QString formatImageUpdatedAtExact(const Timestamp& time) {
  return time.toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const QRegularExpression& imageTagPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,127}$"));
  return pattern;
}

// "latest, stable" followed by a line "latest" gives latest and stable, in order of first
// appearance. The first bad tag throws and no partial list is returned; blank text gives an empty
// list.
TextList parseImageTags(const std::string& text) {
  static const QRegularExpression separators(QStringLiteral("[\\n,]+"));
  TextList tags;
  std::set<QString> seen;
  for (const QString& piece : QString::fromStdString(text).split(separators)) {
    const QString tag = piece.trimmed();
    if (tag.isEmpty()) continue;
    if (!imageTagPattern().match(tag).hasMatch()) {
      throw FormatException("Tag \"" + tag.toStdString() + "\" must be a valid OCI image tag");
    }
    if (seen.insert(tag).second) tags.push_back(tag.toStdString());
  }
  return tags;
}

QString formatImageTagEditorValue(const TextList& tags) {
  QStringList lines;
  for (const auto& tag : tags) lines << QString::fromStdString(tag);
  return lines.join(QLatin1Char('\n'));
}

ImageColumnWidths imageColumnWidths(std::optional<double> available) {
  ImageColumnWidths widths;
  const double width = available.value_or(760);
  const double fixed = widths.select + widths.updated + widths.size + widths.menu;
  // The flexible part does not fall below 180, so in a narrow table the columns together can
  // exceed the given width. A flexible part of 400 splits into 180 for the image and 220 for the
  // tags.
  const double flexible = std::max(180.0, width - fixed);
  widths.image = flexible * 0.45;
  widths.tags = flexible - widths.image;
  return widths;
}

QString imageSelectionCaption(int selected) {
  if (selected <= 0) return QStringLiteral("Images in repository");
  if (selected == 1) return QStringLiteral("1 image selected");
  return QString::number(selected) + QStringLiteral(" images selected");
}

QString deleteImagesQuestion(int count) {
  if (count == 1) return QStringLiteral("Delete 1 selected image from the registry?");
  return QStringLiteral("Delete ") + QString::number(count) + QStringLiteral(" selected images from the registry?");
}

QString deleteImagesBody(const std::vector<QString>& references) {
  QStringList shown;
  // Seven references give five lines and "...and 2 more".
  for (std::size_t i = 0; i < references.size() && i < 5; ++i) shown << references[i];
  QString listed = shown.join(QLatin1Char('\n'));
  if (references.size() > 5) {
    listed += QStringLiteral("\n...and ") + QString::number(references.size() - 5) + QStringLiteral(" more");
  }
  return listed;
}

QString bulkDeleteProgressLine(const std::optional<std::string>& digest, int finished, int count) {
  if (!digest) return QStringLiteral("Preparing delete");
  return QStringLiteral("Deleting %1 (%2 of %3)").arg(QString::fromStdString(*digest)).arg(finished).arg(count);
}

QString bulkDeleteOutcomeText(int deleted, int failed, const QString& firstFailure) {
  // One failure is enough to choose this form, and it carries the first failure's text alone.
  if (failed > 0) return QStringLiteral("Deleted %1; failed %2: %3").arg(deleted).arg(failed).arg(firstFailure);
  if (deleted == 1) return QStringLiteral("Deleted 1 image");
  return QStringLiteral("Deleted %1 images").arg(deleted);
}

}  // namespace tandrel::studio
