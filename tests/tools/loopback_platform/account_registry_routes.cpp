// The image registry of the account server (account_routes.h): each
// project's repositories (made on the first request), their manifests and
// tags. The first project has 130 repositories: "team/app" with a dozen
// images (tagged, untagged, without a size or a time), "archives/site" with
// 2 000 manifests whose sizes run from bytes to gigabytes, "team/flaky"
// whose manifest deletes fail for two digests, and generated workers with
// no images. A tag update replaces the manifest's tags.

#include "core/timestamp.h"
#include "tools/loopback_platform/account_routes.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <set>

namespace tandrel::loopback {

// Repository data sits here and not in PlatformProject. The route handlers share one instance
// through a shared pointer and change it in place, so a create, retag or delete shows in the next
// request. Nothing is written to disk; a new instance starts from the seeded data again.
struct RegistryState {
  struct Repository {
    Json record;  // {"id", "project_id", "name", "description", "annotations", "created_at"}
    // One object per manifest, built by registryImage. Its "tags" is an array even when empty, so
    // the tag routes can walk it without a check.
    std::vector<Json> images;
    // The digests stay in images as well: these manifests are listed and can be retagged, and only
    // their delete is refused.
    std::set<std::string> failingDeletes;  // digests whose manifest delete answers 500
  };
  // By project id: the repositories in listing order.
  std::map<std::string, std::vector<Repository>> projects;
};

namespace {

// Counts the three named repositories too, which leaves 130 - 3 = 127 generated workers.
constexpr int kRegistryRepositories = 130;
constexpr int kRegistryBigManifests = 2000;

// The last argument turns exceptions off: an unreadable or empty body gives a discarded value, for
// which is_object() is false. Callers must test is_object() before they read a member, and answer
// 400 when it fails.
Json registryBody(const HttpRequest& request) {
  return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

// Hashes the seed text, not any manifest content. Equal seeds give equal digests, so seeds must
// differ within a repository; the callers join the project id, a prefix and a number.
std::string registryDigest(const std::string& seed) {
  return "sha256:" +
         QCryptographicHash::hash(QByteArray::fromStdString(seed), QCryptographicHash::Sha256).toHex().toStdString();
}

// The subtraction is done in microseconds: 3600 seconds become 3'600'000'000, which needs the
// 64-bit parameter. Zero gives the present moment.
std::string registryTime(std::int64_t secondsAgo) {
  return Timestamp::fromMicros(Timestamp::systemNow().micros() - secondsAgo * 1'000'000).toIso8601();
}

// An absent size or time leaves its field out of the object instead of writing null, so readers
// must expect "image_size" or "updated_at" to be missing.
Json registryImage(const std::string& seed, std::vector<std::string> tags, std::optional<std::int64_t> size,
                   std::optional<std::int64_t> secondsAgo) {
  // "manifest_size" is derived from the length of the seed: 20 characters give 1024 + 20 * 7 =
  // 1164.
  Json image = {{"digest", registryDigest(seed)},
                {"tags", tags},
                {"media_type", "application/vnd.oci.image.manifest.v1+json"},
                {"manifest_size", 1024 + std::int64_t(seed.size()) * 7}};
  if (size) image["image_size"] = *size;
  if (secondsAgo) image["updated_at"] = registryTime(*secondsAgo);
  return image;
}

Json registryRecord(const std::string& projectId, const std::string& id, const std::string& name,
                    const std::string& description, Json annotations, std::int64_t createdAgo) {
  return {{"id", id},       {"project_id", projectId},    {"name", name},
          {"description", description}, {"annotations", std::move(annotations)}, {"created_at", registryTime(createdAgo)}};
}

// Builds the starting repositories of one project. The order of the push_back calls is the listing
// order, and the tests expect "team/app" at the front. Ages count back from the moment of this
// call, so the times differ from run to run.
std::vector<RegistryState::Repository> registrySeeded(const PlatformProject& project, bool first) {
  std::vector<RegistryState::Repository> repositories;
  const std::string& p = project.id;
  if (!first) {
    repositories.push_back({registryRecord(p, "repo-" + project.key + "-status", "ops/status", "The status page",
                                           Json::object(), 86400 * 20),
                            {registryImage(p + "status-1", {"latest"}, 48'000'000, 3600)},
                            {}});
    return repositories;
  }
  RegistryState::Repository app{registryRecord(p, "repo-team-app", "team/app", "The team's web application",
                                               {{"owner", "platform"}, {"tier", "web"}}, 86400 * 60),
                                {},
                                {}};
  // Rows hold tags, bytes and seconds of age. Several sizes sit at the edge of a unit: 1023 is one
  // byte short of 1 KiB, 1'048'576 is exactly 1 MiB and 10'737'418'240 is 10 GiB. A size of 0 is a
  // known size, unlike std::nullopt.
  const struct {
    std::vector<std::string> tags;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> ago;
  } appImages[] = {{{"latest", "stable", "v1.4.2"}, 187'300'000, 1800},
                   {{"v1.4.1"}, 186'900'000, 86400 * 2},
                   {{"v1.4.0"}, 9'437'184, 86400 * 5},
                   {{}, 512, 86400 * 9},
                   {{"canary"}, 1'048'576, 86400 * 12},
                   {{}, std::nullopt, 86400 * 15},
                   {{"v1.3.0", "lts"}, 10'737'418'240, 86400 * 30},
                   {{}, 1023, std::nullopt},
                   {{"v1.2.0"}, 52'428'800, 86400 * 60},
                   {{"v1.1.0"}, 10240, 86400 * 90},
                   {{}, 3'145'728, 86400 * 120},
                   {{"v1.0.0"}, 0, 86400 * 200}};
  // The row's position goes into the seed, so a row inserted in the middle changes the digests of
  // the rows after it.
  int i = 0;
  for (const auto& image : appImages) app.images.push_back(registryImage(p + "app-" + std::to_string(i++), image.tags, image.size, image.ago));
  repositories.push_back(std::move(app));

  RegistryState::Repository site{registryRecord(p, "repo-archives-site", "archives/site",
                                                "Every build of the documentation site", Json::object(), 86400 * 400),
                                 {},
                                 {}};
  for (int n = 0; n < kRegistryBigManifests; ++n) {
    std::vector<std::string> tags;
    // Every third row gets a build number that falls with age: row 0 is build-2000, row 3 is
    // build-1997 and row 1998 is build-2. The other rows stay untagged.
    if (n % 3 == 0) tags.push_back("build-" + std::to_string(kRegistryBigManifests - n));
    if (n == 0) tags.push_back("latest");
    // Bytes to gigabytes: a size that grows by a factor of about 1.01 per row.
    const std::int64_t size = n % 97 == 5 ? -1 : std::int64_t(std::pow(1.0105, double(n)) * 100.0);
    site.images.push_back(registryImage(p + "site-" + std::to_string(n), tags,
                                        size < 0 ? std::nullopt : std::optional<std::int64_t>(size), 3600 * std::int64_t(n + 1)));
  }
  repositories.push_back(std::move(site));

  RegistryState::Repository flaky{registryRecord(p, "repo-team-flaky", "team/flaky",
                                                 "Manifests that a retention lock holds", Json::object(), 86400 * 30),
                                  {},
                                  {}};
  for (int n = 0; n < 9; ++n) {
    flaky.images.push_back(registryImage(p + "flaky-" + std::to_string(n), n == 0 ? std::vector<std::string>{"latest"}
                                                                                 : std::vector<std::string>{},
                                         20'000'000 + n * 1'000'000, 86400 * (n + 1)));
  }
  // Taken from the finished rows, since the digests are not known before registryImage has run. It
  // must also come before the move below, which empties flaky.
  flaky.failingDeletes = {flaky.images[2]["digest"].get<std::string>(), flaky.images[5]["digest"].get<std::string>()};
  repositories.push_back(std::move(flaky));

  // Numbering goes on from the repositories already present: three exist, so the workers run from
  // 004 to 130 and the total is exactly kRegistryRepositories. One more named repository would
  // drop worker-004, not raise the total.
  for (int n = int(repositories.size()) + 1; n <= kRegistryRepositories; ++n) {
    const std::string number = (n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n);
    // Workers whose number divides by four have an empty description. Adding n seconds to the age
    // gives each worker its own creation time, later numbers being older.
    repositories.push_back({registryRecord(p, "repo-worker-" + number, "workers/worker-" + number,
                                           n % 4 == 0 ? "" : "Batch worker " + number, Json::object(), 86400 * 7 + n),
                            {},
                            {}});
  }
  return repositories;
}

// Every part between slashes must be runs of lowercase letters and digits, joined by one dot, one
// or two underscores, or any number of hyphens. "team/app" and "a--b" pass; "Team", "a..b" and
// "a___b" fail. "team//app" and "team/" fail because split keeps the empty part.
bool registryValidName(const std::string& name) {
  static const QRegularExpression component(QStringLiteral("^[a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*$"));
  const QString text = QString::fromStdString(name);
  if (text.isEmpty()) return false;
  for (const QString& part : text.split(QLatin1Char('/'))) {
    if (!component.match(part).hasMatch()) return false;
  }
  return true;
}

// An empty object passes; a number, null or nested object as a value does not.
bool registryTextMap(const Json& value) {
  if (!value.is_object()) return false;
  for (const auto& entry : value.items()) {
    if (!entry.value().is_string()) return false;
  }
  return true;
}

}  // namespace

// The lambdas are copied into the handlers, so each handler keeps the state alive by its own
// shared pointer. They also capture this, so the AccountRoutes object must outlive the routes. A
// second call would start a fresh state for the new handlers.
void AccountRoutes::addRegistryRoutes(HttpRoutes& routes) {
  registries_ = std::make_shared<RegistryState>();
  auto state = registries_;
  // Seeds a project on its first use by whichever route comes first. try_emplace reports whether
  // the key is new, so a project whose repositories were all deleted stays empty and is not seeded
  // again.
  auto repositoriesOf = [this, state](PlatformProject& project) -> std::vector<RegistryState::Repository>& {
    auto [it, made] = state->projects.try_emplace(project.id);
    if (made) it->second = registrySeeded(project, !data_.projects.empty() && data_.projects.front().id == project.id);
    return it->second;
  };
  // The pointer leads into the project's vector, and an insert or erase there makes it invalid.
  // Use it within one request only, and do not keep it.
  auto find = [repositoriesOf](PlatformProject& project, const std::string& id) -> RegistryState::Repository* {
    for (auto& repository : repositoriesOf(project)) {
      if (repository.record["id"] == id) return &repository;
    }
    return nullptr;
  };
  const std::string base = "/accounts/projects/{project}/repositories";
  routes.add("GET", base, inProject([repositoriesOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&,
                                                      PlatformProject& project) {
               std::vector<Json> records;
               for (const auto& repository : repositoriesOf(project)) records.push_back(repository.record);
               // A missing, unreadable or negative number falls back: "abc" and "-5" both give the
               // default, while "0" is taken as it is.
               const auto number = [&m](const char* key, std::size_t fallback) {
                 bool ok = false;
                 const qlonglong value = QString::fromStdString(m.queryValue(key).value_or("")).toLongLong(&ok);
                 return ok && value >= 0 ? std::size_t(value) : fallback;
               };
               return jsonAnswer(page(records, "repositories", number("offset", 0), number("count", 100)));
             }));
  routes.add("POST", base, inProject([repositoriesOf](const HttpRequest& request, const RouteMatch&, const PlatformUser&,
                                                       PlatformProject& project) {
               const Json body = registryBody(request);
               // The object test comes first because value() throws on anything else. An absent
               // name reads as null and so fails the string test.
               if (!body.is_object() || !body.value("name", Json()).is_string()) {
                 return errorAnswer(400, "A repository needs a name.");
               }
               const std::string name = body["name"].get<std::string>();
               if (!registryValidName(name)) return errorAnswer(400, "Invalid repository name: " + name);
               if (body.contains("annotations") && !registryTextMap(body["annotations"])) {
                 return errorAnswer(400, "Annotations must map names to texts.");
               }
               // Reached only after the body has passed its checks, so a refused request leaves
               // the list as it was. Names are unique within one project, not across projects.
               auto& repositories = repositoriesOf(project);
               for (const auto& repository : repositories) {
                 if (repository.record["name"] == name) return errorAnswer(409, "A repository of that name exists.");
               }
               Json record = registryRecord(project.id,
                                            "repo-" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString(),
                                            name, body.value("description", std::string()),
                                            body.value("annotations", Json::object()), 0);
               // New repositories go to the front and are listed first. The insert shifts the
               // others, which ends the life of earlier pointers from find.
               repositories.insert(repositories.begin(), {record, {}, {}});
               return jsonAnswer(record);
             }));
  routes.add("PUT", base + "/{repository}",
             inProject([find](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto* repository = find(project, m["repository"]);
               if (!repository) return errorAnswer(404, "repository not found");
               const Json body = registryBody(request);
               if (!body.is_object()) return errorAnswer(400, "A repository must be a JSON object.");
               // The name must be sent even though it cannot change: a missing one reads as null,
               // differs from the stored text and gives 400.
               if (body.value("name", Json()) != repository->record["name"]) {
                 return errorAnswer(400, "A repository's name cannot change.");
               }
               if (body.contains("annotations") && !registryTextMap(body["annotations"])) {
                 return errorAnswer(400, "Annotations must map names to texts.");
               }
               // The update replaces both fields. A body without "description" or "annotations"
               // clears them to an empty text or object.
               repository->record["description"] = body.value("description", std::string());
               repository->record["annotations"] = body.value("annotations", Json::object());
               return jsonAnswer(repository->record);
             }));
  routes.add("DELETE", base + "/{repository}",
             inProject([repositoriesOf](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto& repositories = repositoriesOf(project);
               const auto before = repositories.size();
               // The images go with the repository. A later one of the same name gets a new id and
               // starts without images.
               std::erase_if(repositories, [&](const auto& repository) { return repository.record["id"] == m["repository"]; });
               return repositories.size() == before ? errorAnswer(404, "repository not found") : jsonAnswer(Json::object());
             }));
  routes.add("GET", base + "/{repository}/images",
             inProject([find](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto* repository = find(project, m["repository"]);
               if (!repository) return errorAnswer(404, "repository not found");
               return jsonAnswer({{"images", repository->images}});
             }));
  routes.add("DELETE", base + "/{repository}/manifests/{digest}",
             inProject([find](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto* repository = find(project, m["repository"]);
               if (!repository) return errorAnswer(404, "repository not found");
               // Checked before the manifest list is touched, so the manifest stays and a repeated
               // delete fails in the same way.
               if (repository->failingDeletes.contains(m["digest"])) {
                 return errorAnswer(500, "the manifest is held by a retention lock");
               }
               const auto before = repository->images.size();
               std::erase_if(repository->images, [&](const Json& image) { return image["digest"] == m["digest"]; });
               return repository->images.size() == before ? errorAnswer(404, "manifest not found")
                                                          : jsonAnswer(Json::object());
             }));
  routes.add("DELETE", base + "/{repository}/tags/{tag}",
             inProject([find](const HttpRequest&, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto* repository = find(project, m["repository"]);
               if (!repository) return errorAnswer(404, "repository not found");
               for (auto& image : repository->images) {
                 auto& tags = image["tags"];
                 for (auto it = tags.begin(); it != tags.end(); ++it) {
                   if (*it == m["tag"]) {
                     // The erase invalidates the iterator, so the handler returns at once.
                     // Stopping here is enough because a tag sits on one manifest at most. The
                     // manifest itself stays, even without tags.
                     tags.erase(it);
                     return jsonAnswer(Json::object());
                   }
                 }
               }
               return errorAnswer(404, "tag not found");
             }));
  routes.add("PUT", base + "/{repository}/manifests/{digest}/tags",
             inProject([find](const HttpRequest& request, const RouteMatch& m, const PlatformUser&, PlatformProject& project) {
               auto* repository = find(project, m["repository"]);
               if (!repository) return errorAnswer(404, "repository not found");
               const Json body = registryBody(request);
               if (!body.is_object() || !body.value("tags", Json()).is_array()) {
                 return errorAnswer(400, "A tag update needs a list of tags.");
               }
               // The whole list is checked before the first change, so one bad entry leaves all
               // manifests untouched.
               for (const auto& tag : body["tags"]) {
                 if (!tag.is_string()) return errorAnswer(400, "Tags must be texts.");
               }
               for (auto& image : repository->images) {
                 if (image["digest"] != m["digest"]) continue;
                 // A tag moves to this manifest from any other that had it.
                 for (auto& other : repository->images) {
                   if (&other == &image) continue;
                   // Starts as an array so that a manifest that loses its last tag keeps [] and
                   // not null. With the new tags "latest" and "next", a manifest tagged "latest",
                   // "stable", "v1.4.2" keeps the last two.
                   Json kept = Json::array();
                   for (const auto& tag : other["tags"]) {
                     if (std::find(body["tags"].begin(), body["tags"].end(), tag) == body["tags"].end()) kept.push_back(tag);
                   }
                   other["tags"] = kept;
                 }
                 // Tags that are not in the request are dropped from this manifest. Only its own
                 // "updated_at" moves, not that of manifests that lost a tag.
                 image["tags"] = body["tags"];
                 image["updated_at"] = registryTime(0);
                 return jsonAnswer(image);
               }
               return errorAnswer(404, "manifest not found");
             }));
}

}  // namespace tandrel::loopback
