// Container image repositories of a project, their images and tags.

#include "core/json_list_reader.h"
#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

using namespace account;

namespace {

std::string repositoryPath(const std::string& repositoryId, std::string_view rest = {}) {
  return "/repositories/" + seg(repositoryId) + std::string(rest);
}

Json repositoryBody(const std::string& name, const std::string& description, const TextMap& annotations) {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("description", description)
                          .always("annotations", annotations)
                          .take();
  return body;
}

auto readRepository(const char* failure) {
  return [failure](const HttpResponse& r) {
    judge(r, failure);
    return ProjectRepository::fromJson(r.object());
  };
}

// The not-found texts name the argument as the caller gave it.
auto judgeManifest(std::string digest, const char* failure) {
  return [digest = std::move(digest), failure](const HttpResponse& r) {
    if (r.status == 404) throw NotFoundException("Repository manifest not found: " + digest);
    judge(r, failure);
  };
}

}  // namespace

async::Future<TandrelRepositoriesPage> Tandrel::listRepositoriesPage(const std::string& projectId,
                                                                     std::int64_t count, std::int64_t offset) const {
  return send(getRequest(projectUrl(projectId, "/repositories"), countQuery(count, offset)))
      .then([](const HttpResponse& r) {
        judge(r, "Failed to list repositories. Status code: ");
        return TandrelRepositoriesPage::fromJson(r.object());
      });
}

async::Future<ProjectRepository> Tandrel::createRepository(const std::string& projectId, const std::string& name,
                                                           const std::string& description,
                                                           const TextMap& annotations) const {
  return send(postRequest(projectUrl(projectId, "/repositories"), repositoryBody(name, description, annotations)))
      .then(readRepository("Failed to create repository. Status code: "));
}

async::Future<ProjectRepository> Tandrel::updateRepository(const std::string& projectId,
                                                           const std::string& repositoryId, const std::string& name,
                                                           const std::string& description,
                                                           const TextMap& annotations) const {
  return send(putRequest(projectUrl(projectId, repositoryPath(repositoryId)),
                         repositoryBody(name, description, annotations)))
      .then(readRepository("Failed to update repository. Status code: "));
}

async::Future<void> Tandrel::deleteRepository(const std::string& projectId, const std::string& repositoryId) const {
  return send(deleteRequest(projectUrl(projectId, repositoryPath(repositoryId))))
      .then(judgeOnly("Failed to delete repository. Status code: "));
}

async::Future<std::vector<ProjectRepositoryImage>> Tandrel::listRepositoryImages(
    const std::string& projectId, const std::string& repositoryId) const {
  return send(getRequest(projectUrl(projectId, repositoryPath(repositoryId, "/images"))))
      .then([repositoryId](const HttpResponse& r) {
        if (r.status == 404) throw NotFoundException("Repository not found: " + repositoryId);
        judge(r, "Failed to list repository images. Status code: ");
        // Thousands of images: each is read as it is parsed.
        std::vector<ProjectRepositoryImage> images;
        const Json answer = json::parseWithListItems(r.text(), "images", [&images](Json&& image) {
          if (image.is_object()) images.push_back(ProjectRepositoryImage::fromJson(image));
        });
        (void)expectObject(answer);
        (void)lenient::account::objectsUnder(answer, "images");
        return images;
      });
}

async::Future<void> Tandrel::deleteRepositoryManifest(const std::string& projectId, const std::string& repositoryId,
                                                      const std::string& digest) const {
  return send(deleteRequest(projectUrl(projectId, repositoryPath(repositoryId, "/manifests/" + seg(digest)))))
      .then(judgeManifest(digest, "Failed to delete repository manifest. Status code: "));
}

async::Future<void> Tandrel::deleteRepositoryTag(const std::string& projectId, const std::string& repositoryId,
                                                 const std::string& tag) const {
  return send(deleteRequest(projectUrl(projectId, repositoryPath(repositoryId, "/tags/" + seg(tag)))))
      .then([tag](const HttpResponse& r) {
        if (r.status == 404) throw NotFoundException("Repository tag not found: " + tag);
        judge(r, "Failed to delete repository tag. Status code: ");
      });
}

async::Future<void> Tandrel::updateRepositoryImageTags(const std::string& projectId,
                                                       const std::string& repositoryId, const std::string& digest,
                                                       const TextList& tags) const {
  const Json body = RecordWriter()
                          .always("tags", tags)
                          .take();
  return send(jsonLabelledPutRequest(
                  projectUrl(projectId, repositoryPath(repositoryId, "/manifests/" + seg(digest) + "/tags")), body))
      .then(judgeManifest(digest, "Failed to update repository image tags. Status code: "));
}

}  // namespace tandrel
