#pragma once

// The image table's texts and rules: the reference an image is shown and
// sorted by, the reference a container is started from (the image's digest,
// so that a moved tag never starts another image), who started a private
// image and whether this participant is offered "Run" (by participant id;
// the containers service makes the real check), the delete question and its
// outcome, and the byte sizes of the details sheet.

#include "tandrel/services/containers_records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::devtools {

// The preferred reference when present and not empty, else the first
// reference, else the id.
[[nodiscard]] QString displayImageRef(const ContainerImage& image);
// By displayImageRef, by code units.
void sortImages(std::vector<ContainerImage>& images);
// "repo@<id>" of the shown reference when the id is a digest; the id alone
// without a reference; the shown reference when the id is no digest.
[[nodiscard]] std::string imageRunRef(const ContainerImage& image);
// The label "tandrel.private" is exactly "true".
[[nodiscard]] bool imageIsPrivate(const ContainerImage& image);
// "participant.name" when not empty, else "participant.id" when not empty.
[[nodiscard]] std::optional<std::string> imageStartedByName(const ContainerImage& image);
// "participant.id" when not empty.
[[nodiscard]] std::optional<std::string> imageStartedById(const ContainerImage& image);
// Not private, or started by the participant of this id (none: unknown).
[[nodiscard]] bool imageRunOffered(const ContainerImage& image, const std::optional<std::string>& localParticipantId);

struct ImageDeleteQuestion {
  QString title;
  QString description;
  QString confirm;
};
// "Delete image?" / "Delete images?", the first five references and
// "\n...and N more", "Delete" / "Delete all".
[[nodiscard]] ImageDeleteQuestion imageDeleteQuestion(const std::vector<ContainerImage>& images);
// "Deleted image <ref>", "Deleted N images", or with failures
// "Deleted N images; failed to delete F: <first error>".
[[nodiscard]] QString imageDeleteSummary(int deleted, int failed, const QString& firstError,
                                         const QString& onlyDeletedRef);

// "900 B", "1.5 KB", "10.0 MB" (up to "TB"); "—" when absent.
[[nodiscard]] QString formatImageBytes(std::optional<std::int64_t> bytes);
// The present parts of os, architecture and variant joined by "/", "—" when none.
[[nodiscard]] QString formatImagePlatform(const ContainerImageManifest& manifest);

}  // namespace tandrel::devtools
