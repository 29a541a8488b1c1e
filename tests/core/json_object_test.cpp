// The object type of Json against nlohmann's ordered_json, whose behaviour it
// keeps (key order, duplicate keys, erasing, equality), on objects small
// enough to be scanned and large enough to be indexed, and objects of many
// keys from outside, which once took quadratic time.

#include "core/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace tandrel {
namespace {

std::string objectText(int keys) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    // Descending keys: insertion order is never the sorted order.
    text += "\"k" + std::to_string(keys - i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

TEST(JsonObject, ObjectsOfManyKeysKeepTheirOrderAndFindEveryKey) {
  for (const int keys : {0, 1, 16, 17, 1000, 200000}) {
    SCOPED_TRACE(keys);
    const auto text = objectText(keys);
    const Json object = json::parse(text);
    ASSERT_EQ(object.size(), std::size_t(keys));
    EXPECT_EQ(json::dump(object), text);
    for (int i = 0; i < keys; ++i) {
      const auto found = json::field(object, "k" + std::to_string(keys - i));
      ASSERT_TRUE(found.isPresent()) << i;
      ASSERT_EQ(*found.value, i);
    }
    EXPECT_TRUE(json::field(object, "k0").isAbsent());
    EXPECT_TRUE(json::field(object, "k" + std::to_string(keys + 1)).isAbsent());
  }
}

TEST(JsonObject, DuplicateKeysAndComparisonsAreThoseOfOrderedJson) {
  const char* texts[] = {
      R"({"a":1,"b":2,"a":3})",
      R"({"b":{"y":1,"x":2},"a":[1,2.0],"b":null})",
      R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,)"
      R"("k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18,"k2":"again","k17":"again"})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json::dump(json::parse(text)), nlohmann::ordered_json::parse(text).dump());
  }
  // Objects compare as their entries in order, as ordered_json's do.
  const auto ab = json::parse(R"({"a":1,"b":2})");
  const auto ba = json::parse(R"({"b":2,"a":1})");
  EXPECT_NE(ab, ba);
  EXPECT_EQ(ab, json::parse(R"({"a":1,"b":2})"));
  EXPECT_EQ(ab < ba, nlohmann::ordered_json::parse(R"({"a":1,"b":2})") < nlohmann::ordered_json::parse(R"({"b":2,"a":1})"));
}

// The same random edits on both types, with keys from a pool that lets the
// object grow past the size where it is indexed and shrink below it again.
TEST(JsonObject, EditsGiveWhatOrderedJsonGives) {
  std::mt19937 random(20240611);
  Json ours = Json::object();
  nlohmann::ordered_json reference = nlohmann::ordered_json::object();
  const auto key = [&] { return "key" + std::to_string(random() % 60); };
  for (int step = 0; step < 4000; ++step) {
    const auto k = key();
    switch (random() % 9) {
      case 0:
      case 1:
      case 2:
        ours[k] = step;
        reference[k] = step;
        break;
      case 3:
        EXPECT_EQ(ours.emplace(k, step).second, reference.emplace(k, step).second);
        break;
      case 4:
        EXPECT_EQ(ours.erase(k), reference.erase(k));
        break;
      case 5:
        if (!ours.empty()) {
          const auto at = long(random() % ours.size());
          ours.erase(std::next(ours.begin(), at));
          reference.erase(std::next(reference.begin(), at));
        }
        break;
      case 6: {
        const auto patch = nlohmann::ordered_json{{key(), -step}, {key(), "p"}, {key(), nullptr}};
        ours.update(Json::parse(patch.dump()));
        reference.update(patch);
        break;
      }
      case 7:
        if (random() % 20 == 0) {
          ours.clear();
          reference.clear();
        }
        break;
      default: {
        const Json copy = ours;
        EXPECT_EQ(copy, ours);
        ours = copy;
        break;
      }
    }
    ASSERT_EQ(ours.dump(), reference.dump()) << "step " << step;
    const auto probe = key();
    ASSERT_EQ(ours.contains(probe), reference.contains(probe)) << "step " << step;
    if (reference.contains(probe)) {
      ASSERT_EQ(ours.at(probe).dump(), reference.at(probe).dump());
    }
  }
}

}  // namespace
}  // namespace tandrel
