// Helpers shared by the record tests: parsing JSON texts, member-name maps and time texts of
// "now". The time zone and clock helpers come from the common tests' support header.
#ifndef QUILLMAR_CORE_RECORDS_TESTS_TEST_SUPPORT_H_
#define QUILLMAR_CORE_RECORDS_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "common/date.h"
#include "common/tag.h"
#include "common/tests/test_support.h"
#include "core/records/json_value.h"

// Parses a JSON object text; fails the test when it is not one.
inline picojson::object parseObject(const std::string& text) {
  picojson::value v;
  std::string err = picojson::parse(v, text);
  EXPECT_TRUE(err.empty()) << err << " in " << text;
  if (!v.is<picojson::object>()) {
    ADD_FAILURE() << "not an object: " << text;
    return picojson::object();
  }
  return v.get<picojson::object>();
}

// A member-name map element as the configuration gives it: one child per field, whose text is
// the JSON member name, with optional attributes.
struct MapEntry {
  const char* name;
  const char* text;
  std::initializer_list<std::pair<const char*, const char*>> attrs;
};

inline std::unique_ptr<CTag> makeTag(const char* name, std::initializer_list<MapEntry> children) {
  std::unique_ptr<CTag> root(new CTag(name));
  for (const MapEntry& e : children) {
    CTag* child = new CTag(e.name);
    child->setValueByName(e.name, e.text);
    for (const auto& a : e.attrs) child->addTagAttr(a.first, a.second);
    root->addChildTag(child);
  }
  return root;
}

// Replaces every "{now}" of the template with a time text.
inline std::string withNow(std::string tmpl, const std::string& now) {
  for (size_t at = tmpl.find("{now}"); at != std::string::npos; at = tmpl.find("{now}", at)) {
    tmpl.replace(at, 5, now);
    at += now.size();
  }
  return tmpl;
}

// Expects make() to give the template with "{now}" as the local time of the call (the clock
// may tick over a second during the call, so either side of it is accepted).
inline void expectWithNow(const std::string& tmpl, const std::function<std::string()>& make) {
  std::string before = CDate::getLocalTimeText("");
  std::string got = make();
  std::string after = CDate::getLocalTimeText("");
  if (got == withNow(tmpl, after)) return;
  EXPECT_EQ(withNow(tmpl, before), got);
}

#endif  // QUILLMAR_CORE_RECORDS_TESTS_TEST_SUPPORT_H_
