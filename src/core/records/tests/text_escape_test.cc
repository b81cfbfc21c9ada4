// The SQL, JSON and XML escapers against hostile texts.
#include "core/records/text_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "core/records/json_value.h"

namespace {

using namespace std::string_literals;

// Checks the SQL, JSON and XML escapers against a table of inputs, where each row holds an input
// and its three expected outputs. It then checks the quoted forms, and that every JSON escape
// parses back to the input bytes.
struct EscapeCase {
  std::string in;
  std::string sql;
  std::string json;
  std::string xml;
};

// The "a\0b" row needs the s suffix so that the NUL stays inside the string. The last row shows an
// SQL quote gaining a backslash while JSON leaves it alone.
const EscapeCase kCases[] = {
    {"plain", "plain", "plain", "plain"},
    {"O'Hara", "O\\'Hara", "O'Hara", "O&apos;Hara"},
    {"say \"hi\"", "say \\\"hi\\\"", "say \\\"hi\\\"", "say &quot;hi&quot;"},
    {"C:\\dir", "C:\\\\dir", "C:\\\\dir", "C:\\dir"},
    {"a\0b"s, "a\\0b", "a\\u0000b", "ab"},
    {"x\r\ny", "x\\r\\ny", "x\\r\\ny", "x&#13;\ny"},
    {"tab\there", "tab\there", "tab\\there", "tab\there"},
    {"ctrl\x1az", "ctrl\\Zz", "ctrl\\u001az", "ctrlz"},
    {"<b>&</b>", "<b>&</b>", "<b>&</b>", "&lt;b&gt;&amp;&lt;/b&gt;"},
    {"\xe5\x86\x86/\xe2\x82\xac", "\xe5\x86\x86/\xe2\x82\xac", "\xe5\x86\x86/\xe2\x82\xac",
     "\xe5\x86\x86/\xe2\x82\xac"},
    {"', 1); DROP TABLE `Offer`; --", "\\', 1); DROP TABLE `Offer`; --",
     "', 1); DROP TABLE `Offer`; --", "&apos;, 1); DROP TABLE `Offer`; --"},
};

TEST(TextEscape, EscapesEachFormAsItRequires) {
  for (const EscapeCase& c : kCases) {
    // Streaming c.in names the row when an expectation fails.
    EXPECT_EQ(c.sql, CTextEscape::sql(c.in)) << c.in;
    EXPECT_EQ(c.json, CTextEscape::json(c.in)) << c.in;
    EXPECT_EQ(c.xml, CTextEscape::xml(c.in)) << c.in;
  }
}

TEST(TextEscape, QuotedFormsWrapTheEscapedText) {
  EXPECT_EQ("'it\\'s'", CTextEscape::sqlQuoted("it's"));
  EXPECT_EQ("\"a\\\"b\"", CTextEscape::jsonQuoted("a\"b"));
  // An empty text still gives a complete literal: two quotes.
  EXPECT_EQ("''", CTextEscape::sqlQuoted(""));
}

// A JSON string written by the escaper parses back to exactly the original bytes.
TEST(TextEscape, JsonRoundTripsThroughTheParser) {
  for (const EscapeCase& c : kCases) {
    std::string doc = "{\"v\":" + CTextEscape::jsonQuoted(c.in) + "}";
    picojson::value v;
    std::string err = picojson::parse(v, doc);
    // ASSERT ends the test at a parse error, before the value is read.
    ASSERT_TRUE(err.empty()) << err << " in " << doc;
    EXPECT_EQ(c.in, v.get<picojson::object>()["v"].get<std::string>());
  }
}

}  // namespace
