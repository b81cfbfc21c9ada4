// The JSON member readers and the path reader.
#include "core/records/json_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "core/records/tbl_base.h"
#include "core/records/tests/test_support.h"

namespace {

// The members cover fractional numbers of both signs, a long integer, literals, null, an array, an
// object, numeric and word texts, values beyond the int range, a time text and nested objects.
const char* const kDoc = R"({
  "n399": 3.99, "nm399": -3.99, "n0": 0.0, "n1275": 12.75, "n2999": 2.9999999, "nm04": -0.4,
  "t": true, "f": false, "nul": null, "arr": [1], "obj": {"x": 1},
  "s42": " 42abc", "sTRUE": "TRUE", "sword": "yes", "s15": "1.5", "sbig": "99999999999",
  "big": 1e300, "nbig": -1e300, "id": 12345678901234567,
  "when": "2024/03/05 14:07:09", "badwhen": "soon",
  "outer": {"inner": 2.5, "deep": {"leaf": "z"}}, "flat": 7
})";

class JsonReaderTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so each test reads its own parse of kDoc.
  picojson::object obj = parseObject(kDoc);
};

TEST_F(JsonReaderTest, IntegersTruncateClampAndParseTexts) {
  struct Case { const char* member; int want; };
  // Fractions truncate toward zero, a text is read from its leading digits after a space, true and
  // false give 1 and 0, out-of-range numbers and texts clamp to INT_MAX or INT_MIN, and a word
  // gives 0.
  const Case cases[] = {
      {"n399", 3}, {"nm399", -3}, {"s42", 42}, {"t", 1}, {"f", 0},
      {"big", INT_MAX}, {"nbig", INT_MIN}, {"sbig", INT_MAX}, {"sword", 0},
  };
  for (const Case& c : cases) {
    // -7 is no case's result, so a reader that returned 1 without writing would fail the value
    // check.
    int v = -7;
    EXPECT_EQ(1, CTblBase::json2Int(obj, c.member, &v)) << c.member;
    EXPECT_EQ(c.want, v) << c.member;
  }
  long l = 0;
  EXPECT_EQ(1, CTblBase::json2Lng(obj, "id", &l));
  EXPECT_EQ(12345678901234567L, l);  // beyond 2^53, digits kept
  // 1e300 clamps to LONG_MAX, while 99999999999, too big for an int, fits a long exactly.
  EXPECT_EQ(1, CTblBase::json2Lng(obj, "big", &l));
  EXPECT_EQ(LONG_MAX, l);
  EXPECT_EQ(1, CTblBase::json2Lng(obj, "sbig", &l));
  EXPECT_EQ(99999999999L, l);
}

TEST_F(JsonReaderTest, BoolsDoublesAndTexts) {
  struct BoolCase { const char* member; bool want; };
  // TRUE reads as true and yes as false; a number is true when nonzero, 3.99 included, and false
  // at 0.
  for (const BoolCase& c : {BoolCase{"sTRUE", true}, BoolCase{"sword", false},
                            BoolCase{"n0", false}, BoolCase{"n399", true}, BoolCase{"t", true}}) {
    bool b = !c.want;
    EXPECT_EQ(1, CTblBase::json2Bool(obj, c.member, &b)) << c.member;
    EXPECT_EQ(c.want, b) << c.member;
  }
  struct StrCase { const char* member; const char* want; };
  // Numbers give texts without decimals, 12.75 as 12 and 2.9999999 as 3, and -0.4 keeps its sign;
  // null, an object or an absent member give an empty text.
  for (const StrCase& c : {StrCase{"n1275", "12"}, StrCase{"n2999", "3"}, StrCase{"nm04", "-0"},
                           StrCase{"t", "true"}, StrCase{"f", "false"}, StrCase{"s15", "1.5"},
                           StrCase{"id", "12345678901234567"}, StrCase{"nul", ""},
                           StrCase{"obj", ""}, StrCase{"absent", ""}}) {
    EXPECT_EQ(c.want, CTblBase::json2Str(obj, c.member)) << c.member;
  }
  double d = 0;
  EXPECT_EQ(1, CTblBase::json2Dbl(obj, "s15", &d));
  EXPECT_DOUBLE_EQ(1.5, d);
  EXPECT_EQ(1, CTblBase::json2Dbl(obj, "t", &d));
  EXPECT_DOUBLE_EQ(1.0, d);
  EXPECT_EQ(1, CTblBase::json2Dbl(obj, "id", &d));
  EXPECT_DOUBLE_EQ(12345678901234567.0, d);
  // Reading an id as a double must not turn the member itself into a double.
  EXPECT_EQ("12345678901234567", CTblBase::json2Str(obj, "id"));
}

TEST_F(JsonReaderTest, UnconvertibleAndAbsentMembersLeaveTheTarget) {
  // The result tells whether the member exists, not whether it converted: null and an array give 1
  // yet leave d at 4.5.
  double d = 4.5;
  EXPECT_EQ(1, CTblBase::json2Dbl(obj, "nul", &d));
  EXPECT_EQ(0, CTblBase::json2Dbl(obj, "absent", &d));
  EXPECT_EQ(1, CTblBase::json2Dbl(obj, "arr", &d));
  EXPECT_DOUBLE_EQ(4.5, d);
  std::string s = "keep";
  EXPECT_EQ(1, CTblBase::json2Str(obj, "obj", &s));
  EXPECT_EQ(0, CTblBase::json2Str(obj, "absent", &s));
  EXPECT_EQ("keep", s);
  int i = 9;
  EXPECT_EQ(0, CTblBase::json2Int(obj, "absent", &i));
  EXPECT_EQ(9, i);
}

TEST_F(JsonReaderTest, TimesAreUtcWhateverTheZone) {
  // 1709647629 is 2024-03-05 00:00 UTC (1709596800) plus 14:07:09 (50829 seconds), and it is the
  // same under both zones, so the text is read as UTC.
  for (const char* zone : {"Asia/Tokyo", "Europe/Berlin"}) {
    ScopedTz tz(zone);
    long t = 0;
    EXPECT_EQ(1, CTblBase::json2Time(obj, "when", &t));
    EXPECT_EQ(1709647629L, t) << zone;
  }
  long t = 0;
  // An unreadable text still returns 1 but writes -1; numbers truncate to whole seconds, 3.99
  // giving 3 and true giving 1.
  EXPECT_EQ(1, CTblBase::json2Time(obj, "badwhen", &t));
  EXPECT_EQ(-1, t);
  EXPECT_EQ(1, CTblBase::json2Time(obj, "n399", &t));
  EXPECT_EQ(3, t);
  EXPECT_EQ(1, CTblBase::json2Time(obj, "t", &t));
  EXPECT_EQ(1, t);
}

TEST_F(JsonReaderTest, PathsWalkNestedObjects) {
  // Each dot steps into a nested object; a missing segment at any depth returns 0 and leaves d at
  // -1.
  double d = -1;
  EXPECT_EQ(0, CTblBase::json2Val(JSON_VAL_DBL, obj, "missing.inner", &d));
  EXPECT_EQ(0, CTblBase::json2Val(JSON_VAL_DBL, obj, "outer.missing", &d));
  EXPECT_DOUBLE_EQ(-1, d);
  EXPECT_EQ(1, CTblBase::json2Val(JSON_VAL_DBL, obj, "outer.inner", &d));
  EXPECT_DOUBLE_EQ(2.5, d);
  std::string s;
  EXPECT_EQ(1, CTblBase::json2Val(JSON_VAL_STR, obj, "outer.deep.leaf", &s));
  EXPECT_EQ("z", s);
  int i = 0;
  EXPECT_EQ(1, CTblBase::json2Val(JSON_VAL_INT, obj, "flat", &i));
  EXPECT_EQ(7, i);
  bool b = false;
  EXPECT_EQ(1, CTblBase::json2Val(JSON_VAL_BOOL, obj, "t", &b));
  EXPECT_TRUE(b);
  long l = 0;
  EXPECT_EQ(1, CTblBase::json2Val(JSON_VAL_LNG, obj, "id", &l));
  EXPECT_EQ(12345678901234567L, l);
  EXPECT_EQ(1, CTblBase::json2Val(JSON_VAL_TIME, obj, "when", &l));
  EXPECT_EQ(1709647629L, l);
  // A type tag outside the known values returns 0 and leaves the target, although flat exists.
  EXPECT_EQ(0, CTblBase::json2Val(static_cast<JSON_VAL_TYPE>(6), obj, "flat", &i));
  EXPECT_EQ(7, i);
  try {
    // flat is a number, so stepping into it as an object makes picojson throw instead of the
    // reader returning 0.
    CTblBase::json2Val(JSON_VAL_DBL, obj, "flat.inner", &d);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("\"type mismatch! call is<type>() before get<type>()\" && is<object>()",
                 e.what());
  }
}

TEST_F(JsonReaderTest, RequiredMembersThrowWhenMissingOrMistyped) {
  EXPECT_EQ("soon", CJsonReader::needStr(obj, "badwhen"));
  EXPECT_DOUBLE_EQ(2.9999999, CJsonReader::needDbl(obj, "n2999"));
  // needDbl accepts the long id as a double, equal within EXPECT_DOUBLE_EQ's few units in the last
  // place.
  EXPECT_DOUBLE_EQ(12345678901234567.0, CJsonReader::needDbl(obj, "id"));
  // The texts are picojson's type-mismatch messages, for an absent and a mistyped member alike.
  const std::string kMismatch = "\"type mismatch! call is<type>() before get<type>()\" && ";
  const std::string kStr = kMismatch + "is<std::string>()";
  const std::string kDbl = kMismatch + "is<double>()";
  struct Case { const char* member; bool text; const std::string& message; };
  for (const Case& c : {Case{"absent", true, kStr}, Case{"n0", true, kStr},
                        Case{"absent", false, kDbl}, Case{"s15", false, kDbl}}) {
    try {
      if (c.text) {
        CJsonReader::needStr(obj, c.member);
      } else {
        CJsonReader::needDbl(obj, c.member);
      }
      ADD_FAILURE() << "no exception for " << c.member;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.message, e.what()) << c.member;
    }
  }
  // Every reader above asked for absent, so one that looked it up with operator[] would have left
  // a null member here.
  EXPECT_EQ(0u, obj.count("absent"));  // lookups never add members
}

}  // namespace
