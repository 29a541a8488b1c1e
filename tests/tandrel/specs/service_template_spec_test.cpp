/*
 * Checks how service templates, with their variables and container part, are read from JSON and
 * written back as exact text. The container form is looser than a ContainerSpec: it needs no image
 * and carries no secrets. Most tables run their input through fromJson and toJson; the last one
 * lists input that must raise a TypeError, and a bad port number gives an ArgumentError instead.
 */
#include "tandrel/specs/service_template_spec.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

std::string roundTrip(const std::string& in) {
  return json::dump(ServiceTemplateSpec::fromJson(Json::parse(in)).toJson());
}

TEST(ServiceTemplateSpec, ReadsAndWritesTheTemplate) {
  // Empty variables are written as [] and missing ones are left out, so the two stay distinct.
  // Agent annotations accept the number 1 and keep it, whereas metadata annotations must be text.
  // Ports come before external here, the reverse of the order a ServiceSpec uses.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"metadata": {"name": "t"}})",
       R"({"version":"v1","kind":"ServiceTemplate","metadata":{"name":"t","annotations":{}}})"},
      // Version and kind are written back as read.
      {R"({"version": "v2", "kind": "Other", "metadata": {"name": "t"}})",
       R"({"version":"v2","kind":"Other","metadata":{"name":"t","annotations":{}}})"},
      {R"({"metadata": {"name": "t"}, "variables": []})",
       R"({"version":"v1","kind":"ServiceTemplate","variables":[],"metadata":{"name":"t","annotations":{}}})"},
      {R"({"agents": [{"name": "a", "annotations": {"n": 1}}], "external": {}, "ports": [{"num": 8080}],
           "metadata": {"annotations": {"k": "v"}, "repo": "r", "icon": "i", "description": "d", "name": "t"},
           "variables": [{"name": "k"}]})",
       R"({"version":"v1","kind":"ServiceTemplate","variables":[{"name":"k","obscure":false,"optional":false,)"
       R"("type":null}],"metadata":{"name":"t","description":"d","repo":"r","icon":"i","annotations":{"k":"v"}},)"
       R"("ports":[{"num":8080}],"external":{"url":null},"agents":[{"name":"a","annotations":{"n":1}}]})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(roundTrip(in), out) << in;

  const auto spec = ServiceTemplateSpec::fromJson(Json::parse(R"({"metadata": {"name": "t"}})"));
  // The variables member has a no-value state, unlike ports and agents, which read as empty lists
  // when missing.
  EXPECT_EQ(spec.variables, std::nullopt);
  EXPECT_EQ(spec.container, std::nullopt);
  EXPECT_EQ(spec.external, std::nullopt);
  EXPECT_TRUE(spec.ports.empty());
  EXPECT_TRUE(spec.agents.empty());
}

TEST(ServiceTemplateVariable, ReadsAndWritesVariables) {
  // Enum entries are turned into text and none is dropped: [1, true, "a", 2.5, null] becomes
  // ["1","true","a","2.5","null"]. An unset "type" is written as null, while unset title and
  // description are left out; the spaces in " Key " are kept.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name": "k"})", R"({"name":"k","obscure":false,"optional":false,"type":null})"},
      {R"({"annotations": {}, "enum": [1, true, "a", 2.5, null], "type": "email", "optional": true,
           "obscure": true, "description": "d", "title": " Key ", "name": "k"})",
       R"({"name":"k","title":" Key ","description":"d","obscure":true,"optional":true,"type":"email",)"
       R"("enum":["1","true","a","2.5","null"],"annotations":{}})"},
      {R"({"name": "k", "enum": []})", R"({"name":"k","obscure":false,"optional":false,"type":null,"enum":[]})"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(json::dump(ServiceTemplateVariable::fromJson(Json::parse(in)).toJson()), out) << in;
  }
  // Checks the record itself, which shows that the entries become text on reading and not when
  // written.
  EXPECT_EQ(ServiceTemplateVariable::fromJson(Json::parse(R"({"name": "k", "enum": [3, true, "a"]})")).enum_,
            (TextList{"3", "true", "a"}));
}

// A ContainerSpec drops empty lists; here a list that was given stays, down to those inside
// storage, and a missing one is left out. Even {} is a valid container template, since image is
// optional.
TEST(ContainerTemplateSpec, WritesSetListsEvenWhenEmpty) {
  // With its secret ignored, variable A is left with a name alone, and no "secret":null is written
  // as a ContainerSpec would do.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"environment": [], "storage": {"room": []}})", R"({"environment":[],"storage":{"room":[]}})"},
      {"{}", "{}"},
      // No secrets in a template: the key is ignored, also on environment variables.
      {R"({"image": "i", "secrets": ["s"], "environment": [{"name": "A", "secret": {"identity": "x", "id": "y"}}]})",
       R"({"environment":[{"name":"A"}],"image":"i"})"},
      {R"({"private": true, "writable_root_fs": false, "on_demand": true, "working_dir": "/w", "command": "c",
           "image": "i", "environment": [{"token": {"identity": "bot"}, "value": "v", "name": "A"}],
           "storage": {"configs": [], "empty_dirs": [{"path": "/e"}], "files": [], "images": [],
                       "project": [{"path": "/p"}], "room": [{"path": "/r"}]}})",
       R"({"environment":[{"name":"A","value":"v","token":{"identity":"bot","api":null}}],"image":"i",)"
       R"("command":"c","working_dir":"/w","storage":{"room":[{"path":"/r"}],"project":[{"path":"/p","read_only":true}],)"
       R"("images":[],"files":[],"empty_dirs":[{"path":"/e","read_only":false}],"configs":[]},"on_demand":true,)"
       R"("writable_root_fs":false,"private":true})"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(json::dump(ContainerTemplateSpec::fromJson(Json::parse(in)).toJson()), out) << in;
  }
}

TEST(ServiceTemplateSpec, FailsOnMissingRequiredValuesAndWrongTypes) {
  // Optional does not mean unchecked: a container may lack an image, but an image of 1 is refused.
  // Names stay required at each level shown, from metadata down to variables, environment entries
  // and agents.
  const char* failing[] = {
      "{}",
      R"({"metadata": {}})",
      R"({"metadata": {"name": "t", "annotations": {"a": false}}})",
      R"({"metadata": {"name": "t"}, "version": 2})",
      R"({"metadata": {"name": "t"}, "variables": {}})",
      R"({"metadata": {"name": "t"}, "variables": [{}]})",
      R"({"metadata": {"name": "t"}, "variables": [{"name": "k", "obscure": "yes"}]})",
      R"({"metadata": {"name": "t"}, "variables": [{"name": "k", "enum": "a"}]})",
      R"({"metadata": {"name": "t"}, "container": {"environment": [{}]}})",
      R"({"metadata": {"name": "t"}, "container": {"environment": [{"name": "A", "token": {}}]}})",
      R"({"metadata": {"name": "t"}, "container": {"image": 1}})",
      R"({"metadata": {"name": "t"}, "container": {"storage": {"room": [{}]}}})",
      R"({"metadata": {"name": "t"}, "ports": [{"endpoints": [{}]}]})",
      R"({"metadata": {"name": "t"}, "agents": [{}]})",
      R"({"metadata": {"name": "t"}, "external": []})",
  };
  for (const char* in : failing) {
    EXPECT_THROW((void)ServiceTemplateSpec::fromJson(Json::parse(in)), TypeError) << in;
  }
  // A port number of 0 has the right type but a wrong value, so it raises ArgumentError through
  // the template as it does through a ServiceSpec.
  EXPECT_THROW((void)ServiceTemplateSpec::fromJson(Json::parse(R"({"metadata": {"name": "t"}, "ports": [{"num": 0}]})")),
               ArgumentError);
}

}  // namespace
}  // namespace tandrel
