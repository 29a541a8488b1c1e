/*
 * Derives what an image table shows and offers from image records: names, order, run reference,
 * starter, delete texts and sizes. displayImageRef is the common base: sorting, the delete
 * question and the run reference all start from it. Ownership and privacy are read from the
 * image's labels, where an empty participant label counts as missing. Apart from sortImages, which
 * reorders its argument, the functions only read their input.
 */
#include "devtools/image_rows.h"

#include <QRegularExpression>

#include <algorithm>

namespace tandrel::devtools {
namespace {

const std::string* imageLabel(const ContainerImage& image, std::string_view key) {
  const std::string* value = image.labels.find(key);
  return value && !value->empty() ? value : nullptr;
}

bool isImageDigest(const std::string& id) {
  // Checks the form only, an algorithm name, a colon and an encoded value, not the length:
  // "sha256:ab12" matches, while a bare "ab12" or anything with a slash does not.
  static const QRegularExpression digest(QStringLiteral("^[a-z0-9]+(?:[+._-][a-z0-9]+)*:[a-zA-Z0-9=_-]+$"));
  return digest.match(QString::fromStdString(id)).hasMatch();
}

// The repository of a reference: without its digest, and without its tag
// (a ":" after the last "/", so that a registry's port stays).
std::string imageRepository(std::string reference) {
  // The digest has to go first, as its colon would otherwise be taken for the tag's.
  // "localhost:5000/app:1.2@sha256:ab" is cut to "localhost:5000/app:1.2" and then to
  // "localhost:5000/app".
  if (const auto at = reference.find('@'); at != std::string::npos) reference.resize(at);
  const auto slash = reference.rfind('/');
  const auto colon = reference.rfind(':');
  if (colon != std::string::npos && (slash == std::string::npos || colon > slash)) reference.resize(colon);
  return reference;
}

}  // namespace

QString displayImageRef(const ContainerImage& image) {
  if (image.preferredRef && !image.preferredRef->empty()) return QString::fromStdString(*image.preferredRef);
  if (!image.references.empty()) return QString::fromStdString(image.references.front());
  return QString::fromStdString(image.id);
}

void sortImages(std::vector<ContainerImage>& images) {
  std::vector<std::pair<QString, std::size_t>> keys;
  keys.reserve(images.size());
  // All keys are made before any image is moved, since displayImageRef reads the images. Keys keep
  // their case, so "B" sorts before "a".
  for (std::size_t i = 0; i < images.size(); ++i) keys.emplace_back(displayImageRef(images[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ContainerImage> sorted;
  sorted.reserve(images.size());
  for (const auto& key : keys) sorted.push_back(std::move(images[key.second]));
  images = std::move(sorted);
}

std::string imageRunRef(const ContainerImage& image) {
  const std::string shown = displayImageRef(image).toStdString();
  // The first test also covers an image without references, for which the shown text is already
  // the id.
  if (shown == image.id || !isImageDigest(image.id)) return shown;
  const std::string repository = imageRepository(shown);
  // With id "sha256:ab", the shown "app:1.2" becomes "app@sha256:ab". The repository is empty when
  // the reference starts with its tag or digest mark.
  return repository.empty() ? image.id : repository + "@" + image.id;
}

bool imageIsPrivate(const ContainerImage& image) {
  const std::string* value = image.labels.find("tandrel.private");
  return value && *value == "true";
}

std::optional<std::string> imageStartedByName(const ContainerImage& image) {
  if (const auto* name = imageLabel(image, "participant.name")) return *name;
  if (const auto* id = imageLabel(image, "participant.id")) return *id;
  return std::nullopt;
}

std::optional<std::string> imageStartedById(const ContainerImage& image) {
  if (const auto* id = imageLabel(image, "participant.id")) return *id;
  return std::nullopt;
}

bool imageRunOffered(const ContainerImage& image, const std::optional<std::string>& localParticipantId) {
  return !imageIsPrivate(image) || imageStartedById(image) == localParticipantId;
}

ImageDeleteQuestion imageDeleteQuestion(const std::vector<ContainerImage>& images) {
  constexpr std::size_t kListed = 5;
  QStringList lines;
  for (std::size_t i = 0; i < images.size() && i < kListed; ++i) lines << displayImageRef(images[i]);
  QString description = lines.join(u'\n');
  // Seven images give five lines and "...and 2 more"; exactly five give no such line.
  if (images.size() > kListed) description += QStringLiteral("\n...and %1 more").arg(images.size() - kListed);
  const bool one = images.size() == 1;
  return {one ? QStringLiteral("Delete image?") : QStringLiteral("Delete images?"), description,
          one ? QStringLiteral("Delete") : QStringLiteral("Delete all")};
}

QString imageDeleteSummary(int deleted, int failed, const QString& firstError, const QString& onlyDeletedRef) {
  if (failed > 0) {
    // The error text is filled in last, so a "%1" inside it is not taken for a placeholder by a
    // later arg call.
    return QStringLiteral("Deleted %1 images; failed to delete %2: %3").arg(deleted).arg(failed).arg(firstError);
  }
  // The only case that uses onlyDeletedRef: one deletion and no failure.
  if (deleted == 1) return QStringLiteral("Deleted image %1").arg(onlyDeletedRef);
  return QStringLiteral("Deleted %1 images").arg(deleted);
}

QString formatImageBytes(std::optional<std::int64_t> bytes) {
  if (!bytes) return QStringLiteral("—");
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = double(*bytes);
  int unit = 0;
  // Steps are of 1024 and end at TB. Every unit above bytes keeps one decimal, so 10240 gives
  // "10.0 KB", where formatContainerBytes gives "10 KiB".
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', unit == 0 ? 0 : 1).arg(QLatin1String(units[unit]));
}

QString formatImagePlatform(const ContainerImageManifest& manifest) {
  QStringList parts;
  for (const auto* part : {&manifest.platformOs, &manifest.platformArchitecture, &manifest.platformVariant}) {
    // The outer dereference reads the optional, the inner one the pointer to it. An absent part
    // leaves no gap: "linux" and "arm64" without a variant give "linux/arm64".
    if (*part) parts << QString::fromStdString(**part);
  }
  return parts.isEmpty() ? QStringLiteral("—") : parts.join(u'/');
}

}  // namespace tandrel::devtools
