// Container image repositories of a project, their images and tags.

#include "core/json_list_reader.h"
#include "tandrel/account/account_json.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_client_core.h"
#include "tandrel/common/record_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace tandrel {

using namespace account;

namespace {

// Manages the image repositories of a project and reads their images and tags. Paths below a
// repository are built here, and small factories supply the continuations that several calls
// share. Image listings take another way: a reader object receives each field while the text is
// parsed, collects one image in reused slots, and turns the slots into a record when the image
// ends. The status is judged before the body is read, and a 404 with a message of its own is
// tested before that.
std::string repositoryPath(const std::string& repositoryId, std::string_view rest = {}) {
  return "/repositories/" + seg(repositoryId) + std::string(rest);
}

// Shared by create and update, so both send the same three members under the same names.
Json repositoryBody(const std::string& name, const std::string& description, const TextMap& annotations) {
  const Json body = RecordWriter()
                          .always("name", name)
                          .always("description", description)
                          .always("annotations", annotations)
                          .take();
  return body;
}

// The returned function keeps the pointer, not a copy of the text, and runs when the answer
// arrives. The message must live until then, which the string literals passed by the callers do.
auto readRepository(const char* failure) {
  return [failure](const HttpResponse& r) {
    judge(r, failure);
    return ProjectRepository::fromJson(r.object());
  };
}

// The not-found texts name the argument as the caller gave it.
auto judgeManifest(std::string digest, const char* failure) {
  // The digest is moved into the closure because the answer comes after the calling method has
  // returned, when a reference to its argument could be dead.
  return [digest = std::move(digest), failure](const HttpResponse& r) {
    if (r.status == 404) throw NotFoundException("Repository manifest not found: " + digest);
    judge(r, failure);
  };
}

// Reads the images of a listing straight into their records, as
// ProjectRepositoryImage::fromJson reads each: an image whose known fields
// do not all read goes to fromJson over those fields, for its error.
class RepositoryImageFields final : public json::ListItemFields {
public:
  // Grows by one record for each image that ends without an exception; the caller moves it out
  // after the reading.
  std::vector<ProjectRepositoryImage> images;
  // The answer as far as its checks go: its "images" member, if any.
  Json answer = Json::object();

  // Discarded is the mark for "not seen in this image". The slots serve one image after another,
  // so without this reset an image that lacks "media_type" would take over that of the image
  // before it. Old texts may stay in texts_, but endItem looks at them only when the type says
  // string.
  void beginItem() override {
    for (auto& field : fields_) field.type = Json::value_t::discarded;
  }
  void field(std::string_view name, json::FieldValue& value) override {
    // A linear search over six names; a name that is not among them falls through and is ignored.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (name != kNames[i]) continue;
      // A repeated name: the last value counts, as in a parsed object.
      auto& field = fields_[i];
      field.type = value.type;
      field.integer = value.integer;
      field.natural = value.natural;
      field.real = value.real;
      field.boolean = value.boolean;
      // The text is the reader's for the call only: it is kept in a string of
      // the field's own, whose room serves every image.
      if (value.type == Json::value_t::string) {
        texts_[i].assign(value.text);
        // The view is set again after each assign, since a longer text can make the string move
        // its storage. It stays valid until the next text for the same slot.
        field.text = texts_[i];
      }
      // Takes the list without copying its strings; the reader gets the slot's former vector in
      // exchange.
      if (value.type == Json::value_t::array) field.texts.swap(value.texts);
      return;
    }
  }
  // Two ways lead to a record. If the types fit, it is filled directly from the slots; otherwise a
  // small object is rebuilt from the seen fields and given to fromJson, whose outcome then stands,
  // be it an exception or a record.
  void endItem() override {
    if (!readable()) {
      Json object = Json::object();
      for (std::size_t i = 0; i < kNames.size(); ++i) {
        // A field that was null is put in as null and not left out, so fromJson sees the
        // difference between null and absent as it would in the full tree.
        if (present(fields_[i])) object[std::string(kNames[i])] = fields_[i].toJson();
      }
      images.push_back(ProjectRepositoryImage::fromJson(object));
      return;
    }
    ProjectRepositoryImage& image = images.emplace_back();
    // Copied, so that each text costs one allocation and the fields keep their room.
    image.digest = texts_[kDigest];
    // Moving is fine here, unlike for the digest, because field() swaps in a new list when the
    // next image has one. With tags missing or null the record keeps its default.
    if (fields_[kTags].type == Json::value_t::array) image.tags = std::move(fields_[kTags].texts);
    if (fields_[kMediaType].type == Json::value_t::string) image.mediaType = texts_[kMediaType];
    image.manifestSize = integer(fields_[kManifestSize]);
    image.imageSize = integer(fields_[kImageSize]);
    // The date is not among the fields that readable() tests. A number or a list under
    // "updated_at" therefore leaves image.updated at its default and does not send the image to
    // fromJson.
    if (fields_[kUpdated].type == Json::value_t::string) image.updated = Timestamp::parseIso8601(fields_[kUpdated].text);
  }
  // Other members beside the list are dropped, since the checks after the reading look at "images"
  // alone.
  void answerField(std::string_view name, json::FieldValue& value) override {
    if (name == "images") answer["images"] = value.toJson();
  }

private:
  // The values index kNames, fields_ and texts_ alike, so their order must match kNames: kTags is
  // 1 and kNames[1] is "tags". A new field needs an entry at the same place in both, and a larger
  // array size.
  enum Field : std::size_t { kDigest, kTags, kMediaType, kManifestSize, kImageSize, kUpdated };
  static constexpr std::array<std::string_view, 6> kNames = {"digest",        "tags",       "media_type",
                                                             "manifest_size", "image_size", "updated_at"};

  static bool present(const json::FieldValue& field) { return field.type != Json::value_t::discarded; }
  // Null and absent are treated alike for optional fields, whereas present() counts a null as
  // seen.
  static bool missing(const json::FieldValue& field) { return !present(field) || field.type == Json::value_t::null; }
  // An unsigned number passes only if it fits a signed 64-bit integer: 9223372036854775807 does,
  // 9223372036854775808 does not and sends the image to fromJson. A number read as floating point,
  // such as 12.0, does not pass either.
  static bool readsAsInt(const json::FieldValue& field) {
    return missing(field) || field.type == Json::value_t::number_integer ||
           (field.type == Json::value_t::number_unsigned &&
            field.natural <= std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  }
  // The cast of an unsigned value relies on readable() having tested the range first, so call this
  // only after it. Missing and null give nullopt.
  static std::optional<std::int64_t> integer(const json::FieldValue& field) {
    if (field.type == Json::value_t::number_integer) return field.integer;
    if (field.type == Json::value_t::number_unsigned) return std::int64_t(field.natural);
    return std::nullopt;
  }

  // The digest is the one field that must be there: missing or null, it fails the test. Tags,
  // media type and the two sizes may be missing or null, but not of another type.
  [[nodiscard]] bool readable() const {
    return fields_[kDigest].type == Json::value_t::string &&
           (missing(fields_[kTags]) || fields_[kTags].type == Json::value_t::array) &&
           (missing(fields_[kMediaType]) || fields_[kMediaType].type == Json::value_t::string) &&
           readsAsInt(fields_[kManifestSize]) && readsAsInt(fields_[kImageSize]);
  }

  // One slot for each name, reused for the whole listing.
  std::array<json::FieldValue, kNames.size()> fields_;
  // Backing storage for the text views in fields_. Each string keeps its capacity from image to
  // image, so a text no longer than an earlier one needs no new allocation here.
  std::array<std::string, kNames.size()> texts_;
};

}  // namespace

// One page per call, with count and offset passed on; the caller asks again for the next.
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

// Name, description and annotations are sent together, so values that should stay must be passed
// again. The result is read from the answer, as in createRepository.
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
  // The id is copied into the continuation below, because it is needed for the error text after
  // this method has returned.
  return send(getRequest(projectUrl(projectId, repositoryPath(repositoryId, "/images"))))
      .then([repositoryId](const HttpResponse& r) {
        if (r.status == 404) throw NotFoundException("Repository not found: " + repositoryId);
        judge(r, "Failed to list repository images. Status code: ");
        // Thousands of images: each is read as it is parsed.
        RepositoryImageFields read;
        // The text needs no local of its own, as it does in getUsersInProjectPage: there is no
        // second reading, and the records hold copies of what they keep.
        const Json::value_t answer = json::readListItemFields(r.text(), "images", read);
        (void)expectObject(Json(answer));
        (void)lenient::account::objectsUnder(read.answer, "images");
        // The vector is a member of a local, so without the move all the images would be copied.
        return std::move(read.images);
      });
}

// The digest is used in two forms: passed through seg for the path, and as given for the not-found
// text.
async::Future<void> Tandrel::deleteRepositoryManifest(const std::string& projectId, const std::string& repositoryId,
                                                      const std::string& digest) const {
  return send(deleteRequest(projectUrl(projectId, repositoryPath(repositoryId, "/manifests/" + seg(digest)))))
      .then(judgeManifest(digest, "Failed to delete repository manifest. Status code: "));
}

async::Future<void> Tandrel::deleteRepositoryTag(const std::string& projectId, const std::string& repositoryId,
                                                 const std::string& tag) const {
  // Here the path ends in the tag, not in a digest, so the 404 text names the tag and
  // judgeManifest does not fit.
  return send(deleteRequest(projectUrl(projectId, repositoryPath(repositoryId, "/tags/" + seg(tag)))))
      .then([tag](const HttpResponse& r) {
        if (r.status == 404) throw NotFoundException("Repository tag not found: " + tag);
        judge(r, "Failed to delete repository tag. Status code: ");
      });
}

// The manifest is addressed by its digest in the path, while the tags travel as one list in the
// body. A 404 is reported for the digest, as in deleteRepositoryManifest.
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
