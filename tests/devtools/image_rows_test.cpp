// The image table's references, run rule, delete texts and byte sizes.

#include "devtools/image_rows.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Each test builds image records from JSON, passes them to the image table's helper functions and
// compares the text or flag that comes back. imageOf lays a case's fields over a record with a
// full sha256 id and parses the result with ContainerImage::fromJson, so a case states just what
// differs from a plain image. The tables drive the reference, privacy and byte rules, while the
// delete texts are checked call by call. The tests share no changing state and can run in any
// order.
const std::string kDigest = "sha256:" + std::string(64, 'e');

ContainerImage imageOf(Json fields) {
  Json record = {{"id", kDigest}};
  // A case written as {} arrives here as null, and update throws when given anything but an
  // object. Fields from the case win over the default, which is how "not-a-digest" and "A-id"
  // replace the id.
  if (fields.is_object()) record.update(fields);
  return ContainerImage::fromJson(record);
}

TEST(ImageRows, ReferencesShownAndStartedFrom) {
  struct Case {
    Json fields;
    QString shown;
    std::string run;
  };
  // A non-empty preferred_ref is shown before the first listed reference. The run reference drops
  // the tag or digest and pins the name to the image id: "localhost:5000/team/app:dev" runs as
  // "localhost:5000/team/app@" plus the id. Only a colon after the last slash starts a tag, so the
  // port in "localhost:5000/team/app" must survive. An id that is not a digest cannot pin
  // anything, and the shown reference is run as it is.
  const std::vector<Case> cases = {
      {{{"references", Json::array({"a:1", "a:latest"})}, {"preferred_ref", "a:latest"}}, "a:latest", "a@" + kDigest},
      {{{"references", Json::array({"a:1"})}, {"preferred_ref", ""}}, "a:1", "a@" + kDigest},
      {{{"tags", Json::array({"localhost:5000/team/app:dev"})}}, "localhost:5000/team/app:dev", "localhost:5000/team/app@" + kDigest},
      {{{"references", Json::array({"localhost:5000/team/app"})}}, "localhost:5000/team/app", "localhost:5000/team/app@" + kDigest},
      {{{"references", Json::array({"app@sha256:" + std::string(64, '0')})}}, "app@sha256:" + QString(64, u'0'), "app@" + kDigest},
      {{}, QString::fromStdString(kDigest), kDigest},  // no reference at all: the id
      {{{"id", "not-a-digest"}, {"references", Json::array({"app:1"})}}, "app:1", "app:1"},
  };
  for (const auto& [fields, shown, run] : cases) {
    const auto image = imageOf(fields);
    EXPECT_EQ(displayImageRef(image), shown);
    EXPECT_EQ(imageRunRef(image), run) << shown.toStdString();
  }

  // Sorting goes by the shown text and respects case, so capitals come first: "A-id", "B", "a",
  // "b". The image without references takes its place by its id.
  std::vector<ContainerImage> images = {imageOf({{"references", Json::array({"b"})}}), imageOf({{"id", "A-id"}}),
                                        imageOf({{"references", Json::array({"a"})}}), imageOf({{"references", Json::array({"B"})}})};
  sortImages(images);
  std::vector<QString> order;
  for (const auto& image : images) order.push_back(displayImageRef(image));
  EXPECT_EQ(order, (std::vector<QString>{"A-id", "B", "a", "b"}));
}

TEST(ImageRows, PrivateImagesAreOfferedToTheirStarterById) {
  struct Case {
    Json labels;
    std::optional<std::string> local;
    bool offered;
    std::optional<std::string> startedBy;
  };
  // Running is refused only when the private label is exactly "true" and the starter's id differs
  // from the local one; "TRUE" does not make an image private. An empty participant.id counts as
  // absent, and it then matches an absent local id. The starter is shown by name, or by id when
  // there is no name, whether or not the image is offered.
  const std::vector<Case> cases = {
      {Json::object(), "p1", true, std::nullopt},
      {{{"tandrel.private", "false"}, {"participant.id", "p2"}}, "p1", true, "p2"},
      {{{"tandrel.private", "TRUE"}, {"participant.id", "p2"}}, "p1", true, "p2"},
      {{{"tandrel.private", "true"}, {"participant.id", "p1"}, {"participant.name", "ada"}}, "p1", true, "ada"},
      // The same name is somebody else.
      {{{"tandrel.private", "true"}, {"participant.id", "p2"}, {"participant.name", "ada"}}, "p1", false, "ada"},
      {{{"tandrel.private", "true"}, {"participant.name", "ada"}}, "p1", false, "ada"},
      {{{"tandrel.private", "true"}, {"participant.id", ""}}, std::nullopt, true, std::nullopt},
      {{{"tandrel.private", "true"}, {"participant.id", "p1"}}, std::nullopt, false, "p1"},
  };
  for (const auto& [labels, local, offered, startedBy] : cases) {
    const auto image = imageOf({{"labels", labels}});
    EXPECT_EQ(imageRunOffered(image, local), offered) << labels.dump();
    EXPECT_EQ(imageStartedByName(image), startedBy) << labels.dump();
  }
}

TEST(ImageRows, DeleteQuestionAndOutcome) {
  std::vector<ContainerImage> seven;
  // Five names are listed and the rest are counted, so seven images give five lines and "...and 2
  // more".
  for (int i = 1; i <= 7; ++i) seven.push_back(imageOf({{"references", Json::array({"img:" + std::to_string(i)})}}));
  const auto many = imageDeleteQuestion(seven);
  EXPECT_EQ(many.title, QStringLiteral("Delete images?"));
  EXPECT_EQ(many.description, QStringLiteral("img:1\nimg:2\nimg:3\nimg:4\nimg:5\n...and 2 more"));
  EXPECT_EQ(many.confirm, QStringLiteral("Delete all"));
  // Exactly five is the edge: the whole list fits and no "and more" line may follow.
  const auto five = imageDeleteQuestion({seven.begin(), seven.begin() + 5});
  EXPECT_EQ(five.description, QStringLiteral("img:1\nimg:2\nimg:3\nimg:4\nimg:5"));
  const auto one = imageDeleteQuestion({seven[0]});
  EXPECT_EQ(one.title, QStringLiteral("Delete image?"));
  EXPECT_EQ(one.description, QStringLiteral("img:1"));
  EXPECT_EQ(one.confirm, QStringLiteral("Delete"));

  // Any failure selects the counting form with the error text, and the image name "x" is then
  // ignored. Without failures the name is used for a single deletion only; three deleted images
  // are counted although a name is passed.
  EXPECT_EQ(imageDeleteSummary(6, 1, "in use", "x"), QStringLiteral("Deleted 6 images; failed to delete 1: in use"));
  EXPECT_EQ(imageDeleteSummary(0, 2, "gone", {}), QStringLiteral("Deleted 0 images; failed to delete 2: gone"));
  EXPECT_EQ(imageDeleteSummary(1, 0, {}, "img:1"), QStringLiteral("Deleted image img:1"));
  EXPECT_EQ(imageDeleteSummary(3, 0, {}, "img:3"), QStringLiteral("Deleted 3 images"));
}

TEST(ImageRows, BytesAndPlatforms) {
  // Units step by 1024 and whole bytes carry no decimals: 1023 stays "1023 B", while 1536 / 1024
  // gives "1.5 KB". TB is the largest unit, so 1024 to the fifth power reads "1024.0 TB". An
  // unknown size is a dash, which keeps it apart from a real 0.
  const std::vector<std::pair<std::optional<std::int64_t>, QString>> bytes = {
      {std::nullopt, "—"}, {0, "0 B"}, {900, "900 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
      {10485760, "10.0 MB"}, {1099511627776, "1.0 TB"}, {1125899906842624, "1024.0 TB"},
  };
  for (const auto& [value, text] : bytes) EXPECT_EQ(formatImageBytes(value), text) << text.toStdString();

  const auto manifest = [](Json fields) {
    Json record = {{"descriptor", {{"digest", "d"}}}};
    record.update(fields);
    return ContainerImageManifest::fromJson(record);
  };
  EXPECT_EQ(formatImagePlatform(manifest(Json::object())), QStringLiteral("—"));
  // A missing architecture is left out together with its slash, so the text is not "linux//v8".
  EXPECT_EQ(formatImagePlatform(manifest({{"platform_os", "linux"}, {"platform_variant", "v8"}})),
            QStringLiteral("linux/v8"));
  EXPECT_EQ(formatImagePlatform(
                manifest({{"platform_os", "linux"}, {"platform_architecture", "arm64"}, {"platform_variant", "v8"}})),
            QStringLiteral("linux/arm64/v8"));
}

}  // namespace
}  // namespace tandrel::devtools
