/*
 * Converts image repositories and their image manifests between JSON and structs. A repository is
 * read strictly, with only the description and annotations optional, while an image needs just its
 * digest and tolerates gaps elsewhere. The page runs ProjectRepository::fromJson over the entries
 * under "repositories"; images have no page type here.
 */
#include "tandrel/account/records/account_registries_records.h"

#include "tandrel/account/account_json.h"
#include "tandrel/account/account_time.h"

namespace tandrel {

// "created_at" must be there as text and goes through account::readTime, unlike an image's
// "updated_at", which may be missing.
ProjectRepository ProjectRepository::fromJson(const Json& object) {
  RecordReader r(object);
  return ProjectRepository{.id = r.text("id"),
                           .projectId = r.text("project_id"),
                           .name = r.text("name"),
                           .description = r.textOr("description", ""),
                           .annotations = r.textMap("annotations"),
                           .created = account::readTime(r.text("created_at"))};
}

Json ProjectRepository::toJson() const {
  return RecordWriter()
      .always("id", id)
      .always("project_id", projectId)
      .always("name", name)
      .always("description", description)
      .always("annotations", annotations)
      .always("created_at", created.toIso8601())
      .take();
}

ProjectRepositoryImage ProjectRepositoryImage::fromJson(const Json& object) {
  RecordReader r(object);
  ProjectRepositoryImage image;
  image.digest = r.text("digest");
  if (const Json* tags = r.optArray("tags")) {
    for (const auto& tag : *tags) {
      // Keeps the order of the remaining tags: ["v1", 3, "latest"] becomes ["v1", "latest"].
      if (tag.is_string()) image.tags.push_back(tag.get<std::string>());
    }
  }
  image.mediaType = r.optText("media_type");
  image.manifestSize = r.optInt("manifest_size");
  image.imageSize = r.optInt("image_size");
  // Read as a raw field so that a missing, null or non-text time leaves updated unset and does not
  // fail the whole image.
  auto updated = r.field("updated_at");
  if (updated.isPresent() && updated.value->is_string()) {
    image.updated = Timestamp::parseIso8601(updated.value->get_ref<const std::string&>());
  }
  return image;
}

// "tags" is written even when empty, so an image read without tags comes back with []. The other
// optional keys are left out when unset.
Json ProjectRepositoryImage::toJson() const {
  return RecordWriter()
      .always("digest", digest)
      .always("tags", tags)
      .whenSet("media_type", mediaType)
      .whenSet("manifest_size", manifestSize)
      .whenSet("image_size", imageSize)
      .whenSet("updated_at", updated ? std::optional<std::string>(updated->toIso8601()) : std::nullopt)
      .take();
}

TandrelRepositoriesPage TandrelRepositoriesPage::fromJson(const Json& object) {
  return {lenient::account::readItems<ProjectRepository>(object, "repositories", ProjectRepository::fromJson),
          lenient::account::pageTotal(object)};
}

}  // namespace tandrel
