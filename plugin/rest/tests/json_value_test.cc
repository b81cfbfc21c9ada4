// Answer values: dotted paths and conversions to record fields.
#include "rest/json_value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

picojson::object parse(const std::string& text) {
  picojson::value v;
  std::string err = picojson::parse(v, text);
  EXPECT_EQ("", err);
  // Every text parsed here has an object at its top.
  return v.get<picojson::object>();
}

TEST(RestJson, Paths) {
  picojson::object o = parse(R"({"a": {"b": {"c": 5}}, "x": 1, "s": "t"})");
  ASSERT_NE(nullptr, jsonFind(o, "a.b.c"));
  EXPECT_EQ(5, jsonFind(o, "a.b.c")->get<int64_t>());
  // A key that is not there ("z"), a step into a number ("x.y") and an empty path all read
  // nothing.
  EXPECT_EQ(nullptr, jsonFind(o, "a.z.c"));
  EXPECT_EQ(nullptr, jsonFind(o, "x.y"));
  EXPECT_EQ(nullptr, jsonFind(o, ""));
}

// A whole-number segment indexes an array; anything else that is not there reads nothing.
TEST(RestJson, ArrayIndexPaths) {
  picojson::object o = parse(R"({"bids": [{"price": 1.5, "liquidity": 5}, {"price": 1.25}],
    "levels": [[1.5, 2.5]], "0": {"x": 7}, "a": {"b": [{"c": "deep"}]}})");
  // Only a plain decimal index reads an element: a sign, a leading zero, an index past the end or
  // beyond 64 bits, a key on an array and an empty segment after a trailing dot all give null,
  // while "0.x" on an object reads the key "0".
  struct Case {
    const char* path;
    const char* want;  // serialised value, or null when nothing is read
  } cases[] = {
      {"bids.0.price", "1.5"},
      {"bids.1.price", "1.25"},
      {"bids.2.price", nullptr},
      {"bids.-1.price", nullptr},
      {"bids.01.price", nullptr},
      {"bids.+1.price", nullptr},
      {"bids.18446744073709551617.price", nullptr},
      {"bids.price", nullptr},
      {"bids.0", R"({"liquidity":5,"price":1.5})"},
      {"levels.0.1", "2.5"},
      {"0.x", "7"},
      {"a.b.0.c", R"("deep")"},
      {"a.b.0.c.0", nullptr},
      {"bids.", nullptr},
  };
  for (const Case& c : cases) {
    const picojson::value* v = jsonFind(o, c.path);
    if (c.want == nullptr) {
      EXPECT_EQ(nullptr, v) << c.path;
    } else {
      ASSERT_NE(nullptr, v) << c.path;
      // Compared as JSON text, so strings keep their quotes ("deep") and an object prints with
      // picojson's sorted keys, liquidity before price.
      EXPECT_EQ(c.want, v->serialize()) << c.path;
    }
  }
}

TEST(RestJson, Conversions) {
  picojson::object o = parse(R"({"null": null, "t": true, "f": false, "i": 123, "d": 12.75,
    "neg": -1.5, "big": 1e300, "s": "4.5", "ts": "2024-03-05T14:07:09Z", "S": "TRUE",
    "arr": [1], "obj": {}, "huge": 4000000000})");
  // Worked rows: 12.75 reads as text "12" and whole 12; 1e300 clamps to INT_MAX, LONG_MAX and
  // INT64_MAX; the string "4.5" gives real 4.5 but time 0 and flag false; the timestamp gives time
  // 1709647629 but real 2024; 4e9 clamps only the int.
  struct Case {
    const char* key;
    bool present;
    const char* text;
    double real;
    int whole;
    long along;
    int64_t time;
    bool flag;
  } cases[] = {
      {"missing", false, "", 0, 0, 0, 0, false},
      {"null", false, "", 0, 0, 0, 0, false},
      {"t", true, "true", 1, 1, 1, 1, true},
      {"f", true, "false", 0, 0, 0, 0, false},
      {"i", true, "123", 123, 123, 123, 123, true},
      {"d", true, "12", 12.75, 12, 12, 12, true},
      {"neg", true, "-1", -1.5, -1, -1, -1, true},
      {"big", true, nullptr, 1e300, INT_MAX, LONG_MAX, INT64_MAX, true},
      {"s", true, "4.5", 4.5, 4, 4, 0, false},
      {"ts", true, "2024-03-05T14:07:09Z", 2024, 2024, 2024, 1709647629, false},
      {"S", true, "TRUE", 0, 0, 0, 0, true},
      {"huge", true, "4000000000", 4e9, INT_MAX, 4000000000L, 4000000000LL, true},
      {"arr", true, "-", -7, -7, -7, -7, true},
      {"obj", true, "-", -7, -7, -7, -7, true},
  };
  for (const Case& c : cases) {
    const picojson::value* v = jsonFind(o, c.key);
    // Each output starts at a value no conversion produces, so a row can show what is written:
    // absent and null set zero, empty or false and report false, while an array or object reports
    // true and leaves every output as it was.
    std::string text = "-";
    double real = -7;
    int whole = -7;
    long along = -7;
    int64_t time = -7;
    bool flag = true;
    EXPECT_EQ(c.present, jsonToText(v, text)) << c.key;
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, text) << c.key;
    } else {
      // 1e300 printed whole: 301 digits, no fraction.
      EXPECT_EQ(301u, text.size());
      EXPECT_EQ(std::string::npos, text.find('.'));
    }
    EXPECT_EQ(c.present, jsonToReal(v, real)) << c.key;
    EXPECT_DOUBLE_EQ(c.real, real) << c.key;
    EXPECT_EQ(c.present, jsonToInt(v, whole)) << c.key;
    EXPECT_EQ(c.whole, whole) << c.key;
    EXPECT_EQ(c.present, jsonToLong(v, along)) << c.key;
    EXPECT_EQ(c.along, along) << c.key;
    EXPECT_EQ(c.present, jsonToTime(v, time)) << c.key;
    EXPECT_EQ(c.time, time) << c.key;
    EXPECT_EQ(c.present, jsonToBool(v, flag)) << c.key;
    EXPECT_EQ(c.flag, flag) << c.key;
  }
}

TEST(RestJson, FieldsAreCut) {
  char field[5];
  // At most size - 1 characters are copied and the field always ends with a terminator: five bytes
  // hold "abcd".
  copyField(field, sizeof field, "abcdefgh");
  EXPECT_STREQ("abcd", field);
  copyField(field, sizeof field, "ab");
  EXPECT_STREQ("ab", field);
}

}  // namespace
