/*
 * Checks the rules behind the registry pages without opening a window: repository names,
 * references, sizes, times, tags, column widths and message texts. Most tests walk a table of
 * inputs and expected results. Names and tags are also put to a separate JavaScript parser run in
 * Node, so a mistake shared by rule and table can still show; this needs the package under
 * tests/node_modules. Configuration and time zone are replaced by scoped objects for the cases
 * that depend on them.
 */
#include "tandrel_studio/accounts/registries/repository_rules.h"

#include "core/format_exception.h"
#include "session/tandrel_config.h"
#include "support/node_process.h"
#include "support/scoped_time_zone.h"
#include "support/test_support.h"

#include <gtest/gtest.h>


namespace tandrel::studio {
namespace {

// Asks the pinned independent parser whether "registry.test/<name>" (and
// "registry.test/app:<tag>") is a valid reference: one line per input, "1"
// or "0".
std::vector<bool> dockerReferenceAccepts(const std::vector<std::string>& references) {
  Json list = Json::array();
  for (const auto& reference : references) list.push_back(reference);
  // With node -e there is no script path in process.argv, so argv[1] is the source directory and
  // argv[2] the JSON list. The whole list goes to one process, and a parse error becomes "0"
  // instead of ending the run.
  const std::string script =
      "const r = require(process.argv[1] + '/tests/node_modules/@swimlane/docker-reference');"
      "for (const n of JSON.parse(process.argv[2])) {"
      "  try { r.parseQualifiedName(n); console.log('1'); } catch (e) { console.log('0'); } }";
  const auto result = testing::runNode({"-e", QString::fromStdString(script), QString::fromStdString(testing::sourceDir()),
                                        QString::fromStdString(list.dump())});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<bool> accepted;
  // The output ends in a newline; skipping empty parts keeps that from adding a false entry. The
  // callers compare sizes before they pair results with inputs.
  for (const auto& line : QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts)) accepted.push_back(line == "1");
  return accepted;
}

TEST(RepositoryRules, NamesFollowTheOciPathRuleAndAnIndependentParserAgrees) {
  const struct {
    const char* name;
    // std::nullopt marks a name that must be accepted. Between letters or digits one dot, one or
    // two underscores or a run of hyphens may stand, so "a__b" passes while "a___b" and "a..b" do
    // not.
    std::optional<const char*> error;
  } cases[] = {
      {"team/app", std::nullopt},
      {"a.b_c", std::nullopt},
      {"a__b", std::nullopt},
      {"a---b", std::nullopt},
      {"x/y/z9", std::nullopt},
      {" team/app ", std::nullopt},
      {"Team/app", "must be a valid OCI repository path"},
      {"team//app", "must be a valid OCI repository path"},
      {"/app", "must be a valid OCI repository path"},
      {"app/", "must be a valid OCI repository path"},
      {"a___b", "must be a valid OCI repository path"},
      {"a..b", "must be a valid OCI repository path"},
      {"-app", "must be a valid OCI repository path"},
      {"app-", "must be a valid OCI repository path"},
      {"   ", "required"},
      {"", "required"},
  };
  std::vector<std::string> references;
  for (const auto& c : cases) {
    const auto error = validateRepositoryName(QString::fromLatin1(c.name));
    EXPECT_EQ(error.has_value(), c.error.has_value()) << c.name;
    if (error && c.error) {
      EXPECT_EQ(*error, QString::fromLatin1(*c.error)) << c.name;
    }
    // The validator accepts spaces around a name but the parser is given the trimmed form. The two
    // blank names are left out, since they would ask about a bare "registry.test/".
    const std::string trimmed = QString::fromLatin1(c.name).trimmed().toStdString();
    if (!trimmed.empty()) references.push_back("registry.test/" + trimmed);
  }
  const auto accepted = dockerReferenceAccepts(references);
  ASSERT_EQ(accepted.size(), references.size());
  for (std::size_t i = 0; i < references.size(); ++i) {
    // Cuts the 14 characters of "registry.test/" off again, so both sides judge the same name.
    const QString name = QString::fromStdString(references[i]).mid(int(std::string("registry.test/").size()));
    EXPECT_EQ(accepted[i], !validateRepositoryName(name).has_value()) << references[i];
  }
}

TEST(RepositoryRules, TheReferenceHasTheTrimmedRegistryHostWhenThereIsOne) {
  const auto base = TandrelConfig::fromEnvironment();
  const struct {
    std::optional<std::string> host;
    const char* reference;
  } cases[] = {{std::nullopt, "key/team/app"},
               {std::string("  registry.example.com  "), "registry.example.com/key/team/app"},
               {std::string("   "), "key/team/app"}};
  for (const auto& c : cases) {
    // Each case has its own configuration, in force until the end of the iteration. A host of
    // spaces only must act like no host, without leaving a leading slash.
    ScopedAppConfig config(base.copyWith(base.apiUrl(), base.websocketUrl(), {.registryHost = c.host}));
    EXPECT_EQ(repositoryRef("key", "team/app"), c.reference);
  }
  ScopedAppConfig none(std::nullopt);
  EXPECT_EQ(repositoryRef("key", "team/app"), "key/team/app") << "without any configuration";
  EXPECT_EQ(imageReference("key/team/app", "sha256:ab"), "key/team/app@sha256:ab");
}

TEST(RepositoryRules, SizesInBytesKibAndMib) {
  const struct {
    std::optional<std::int64_t> bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.00 KiB"},
               {10240, "10.0 KiB"},
               {1048575, "1024.0 KiB"},
               {1048576, "1.00 MiB"},
               {10LL * 1024 * 1024 * 1024, "10240.0 MiB"},
               {std::nullopt, "—"}};
  for (const auto& c : cases) EXPECT_EQ(formatManifestSize(c.bytes), QString::fromUtf8(c.text));
}

using testing::ScopedTimeZone;


TEST(RepositoryRules, TheExactTimeIsLocal) {
  const struct {
    const char* zone;
    const char* utc;
    const char* local;
  } cases[] = {{"UTC", "2026-01-05T09:03:07Z", "2026-01-05 09:03:07"},
               {"Europe/Berlin", "2026-01-05T08:03:07Z", "2026-01-05 09:03:07"},
               {"America/New_York", "2026-07-01T02:00:00Z", "2026-06-30 22:00:00"},
               {"UTC", "0999-03-04T05:06:07Z", "0999-03-04 05:06:07"}};
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    const auto time = Timestamp::parseIso8601(c.utc);
    ASSERT_TRUE(time) << c.utc;
    EXPECT_EQ(formatImageUpdatedAtExact(*time), QString::fromLatin1(c.local)) << c.zone;
  }
}

TEST(RepositoryRules, TagsAreSplitTrimmedKeptOnceAndCheckedAgainstAnIndependentParser) {
  // Commas and line breaks both separate tags, blank entries are dropped, and the first of equal
  // tags keeps its place.
  EXPECT_EQ(parseImageTags("latest\n\nstable,,latest"), (TextList{"latest", "stable"}));
  EXPECT_EQ(parseImageTags(" v1 , v2\n\n_x\n"), (TextList{"v1", "v2", "_x"}));
  EXPECT_EQ(parseImageTags(""), TextList{});
  EXPECT_EQ(parseImageTags(" \n, \n"), TextList{});
  EXPECT_EQ(formatImageTagEditorValue({"latest", "stable"}), "latest\nstable");
  const std::string longest(128, 'a');
  const std::string tooLong(129, 'a');
  // The first four are valid, including the one at the limit of 128 characters. The others break
  // the rule for the first character, the allowed characters or the length.
  const std::vector<std::string> tags = {"latest", "v1.2-rc_3", "_x", longest, "-x", ".x", "a b", tooLong, "a/b", "ä"};
  std::vector<std::string> references;
  for (const auto& tag : tags) {
    bool valid = true;
    try {
      (void)parseImageTags(tag);
    } catch (const FormatException& e) {
      valid = false;
      EXPECT_EQ(std::string(e.what()), "Tag \"" + tag + "\" must be a valid OCI image tag");
    }
    EXPECT_EQ(valid, tag == "latest" || tag == "v1.2-rc_3" || tag == "_x" || tag == longest) << tag;
    // Refused tags are added too, so that references and tags keep the same indexes for the
    // comparison below.
    references.push_back("registry.test/app:" + tag);
  }
  const auto accepted = dockerReferenceAccepts(references);
  ASSERT_EQ(accepted.size(), tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == "a b" || tags[i] == "a/b") continue;  // the parser reads these as more than a tag
    bool valid = true;
    try {
      (void)parseImageTags(tags[i]);
    } catch (const FormatException&) {
      valid = false;
    }
    EXPECT_EQ(accepted[i], valid) << tags[i];
  }
}

TEST(RepositoryRules, ColumnWidthsFollowTheAvailableWidth) {
  const auto unbounded = imageColumnWidths(std::nullopt);
  // Without a known width 760 is assumed. The fixed columns take 312, and the remaining 448 is
  // split 45 to 55: 201.6 for the image and 246.4 for the tags.
  EXPECT_DOUBLE_EQ(unbounded.image, (760 - 312) * 0.45);
  EXPECT_DOUBLE_EQ(unbounded.tags, (760 - 312) * 0.55);
  const auto narrow = imageColumnWidths(400);
  // 400 - 312 leaves only 88, so the two flexible columns fall back to a minimum of 180 together.
  // The columns then add up to 492, more than the width available.
  EXPECT_DOUBLE_EQ(narrow.image + narrow.tags, 180);
  EXPECT_DOUBLE_EQ(narrow.select + narrow.menu + narrow.updated + narrow.size, 312);
}

TEST(RepositoryRules, SelectionProgressAndBulkTexts) {
  EXPECT_EQ(imageSelectionCaption(0), "Images in repository");
  EXPECT_EQ(imageSelectionCaption(1), "1 image selected");
  EXPECT_EQ(imageSelectionCaption(7), "7 images selected");
  EXPECT_EQ(deleteImagesQuestion(1), "Delete 1 selected image from the registry?");
  EXPECT_EQ(deleteImagesQuestion(7), "Delete 7 selected images from the registry?");
  std::vector<QString> references;
  for (int i = 1; i <= 7; ++i) references.push_back("key/app@sha256:" + QString::number(i));
  EXPECT_EQ(deleteImagesBody(references),
            "key/app@sha256:1\nkey/app@sha256:2\nkey/app@sha256:3\nkey/app@sha256:4\nkey/app@sha256:5\n...and 2 more");
  // Five references is the limit that is still listed in full, without a closing count.
  references.resize(5);
  EXPECT_FALSE(deleteImagesBody(references).contains("more"));
  // No digest means that no delete has begun. The number before "of" counts finished attempts, so
  // 2 goes with the third image.
  EXPECT_EQ(bulkDeleteProgressLine(std::nullopt, 0, 7), "Preparing delete");
  EXPECT_EQ(bulkDeleteProgressLine(std::string("sha256:3"), 2, 7), "Deleting sha256:3 (2 of 7)");
  EXPECT_EQ(bulkDeleteOutcomeText(1, 0, {}), "Deleted 1 image");
  EXPECT_EQ(bulkDeleteOutcomeText(7, 0, {}), "Deleted 7 images");
  EXPECT_EQ(bulkDeleteOutcomeText(5, 2, "HttpException: boom"), "Deleted 5; failed 2: HttpException: boom");
}

}  // namespace
}  // namespace tandrel::studio
