// Tests of the tolerant markup parser and the HTTP header-field reader, on real-shaped fixtures
// and on tables of malformed and cut-off input.
#include "common/page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Binary mode keeps the fixture's CR LF bytes as they are. A missing file leaves the stream failed
// and returns an empty string, which each fixture test stops on with ASSERT_FALSE.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUILLMAR_SOURCE_DIR) + "/src/common/tests/data/" + name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parses markup into a page that may already hold a tree; an empty text goes in as null.
void parseInto(CPage& page, const std::string& markup) {
  // The parser gets the text through this buffer, which lives only for the call, and its length
  // goes in as a separate argument.
  std::unique_ptr<char[]> buffer(new char[markup.size() + 1]);
  markup.copy(buffer.get(), markup.size());
  // An empty text is handed over as a null pointer with length 0, so the null path is exercised as
  // well as the zero-length one.
  page.parseContentInfo(markup.empty() ? nullptr : buffer.get(), static_cast<int>(markup.size()));
}

// Only direct children are listed, in tree order, so a comparison checks both nesting and order.
std::vector<std::string> childNames(const CTag* tag) {
  std::vector<std::string> names;
  for (const CTag* child : tag->m_vecChildTag) names.push_back(child->m_sName);
  return names;
}

TEST(PageFixture, ConfigurationWithMasterReferences) {
  const std::string text = fixture("config.xml");
  ASSERT_FALSE(text.empty());
  auto page = parseMarkup(text);
  CTag& root = page->m_tagRoot;

  ASSERT_NE(nullptr, page->m_pXmlDecl);
  EXPECT_EQ("xml", page->m_pXmlDecl->m_sName);
  EXPECT_EQ("1.0", page->m_pXmlDecl->getTagAttr("version", ""));
  EXPECT_EQ("UTF-8", page->m_pXmlDecl->getTagAttr("encoding", ""));
  EXPECT_EQ(nullptr, page->m_pDocType);

  // The first element became the root; the comment before it is the root's first child.
  EXPECT_EQ("config", root.m_sName);
  EXPECT_EQ(nullptr, root.m_pParent);
  // m_nClosed is 1 for an element whose end tag was read and 0 for one left open, as the li and
  // b/c checks further down show.
  EXPECT_EQ(1, root.m_nClosed);
  ASSERT_FALSE(root.m_vecChildTag.empty());
  EXPECT_EQ("comment", root.m_vecChildTag[0]->m_sName);
  EXPECT_EQ("Quillmar main configuration", root.m_vecChildTag[0]->m_sValue);

  // Names are lower-cased; attribute values and texts keep their case.
  CTag* tool = root.getTagByNames("config", "tradetool", "");
  ASSERT_NE(nullptr, tool);
  EXPECT_EQ("order2plugin", tool->getTagAttr("api", ""));
  EXPECT_EQ("30", tool->getTagAttr("timeout", ""));
  // A value on its own line keeps the indentation after its CR LF.
  EXPECT_EQ("        demo01", root.getValueByNames("tradetool", "login", "id", ""));
  EXPECT_EQ("pa&ss", root.getValueByNames("login", "pass", ""));
  // The second argument is the default, returned only when the attribute is absent; "false" here
  // shows the attribute was found.
  EXPECT_EQ("false", root.getTagByName("pass")->getTagAttr("isencrypt", "true"));
  EXPECT_EQ("fx", root.getValueByNames("dbserver", "id", ""));

  CTag* mst = root.getTagByNames("config", "mst", "");
  ASSERT_NE(nullptr, mst);
  EXPECT_EQ("./mst/", mst->getTagAttr("path", ""));
  EXPECT_EQ("false", mst->getTagAttr("isdecrypt", ""));
  const std::vector<std::string> masters = {"language", "currency", "instrument", "crawlurl",
                                            "rate",     "ta",       "implparam"};
  EXPECT_EQ(masters, childNames(mst));
  EXPECT_EQ("Language.xml", root.getValueByNames("mst", "language", ""));
  // An empty element and a missing one (restapi) both give "", so callers cannot tell them apart
  // by value.
  EXPECT_EQ("", root.getValueByNames("mst", "crawlurl", ""));
  EXPECT_EQ("", root.getValueByNames("mst", "restapi", ""));
  // Nothing after the root's end tag is read.
  std::vector<CTag*> configs;
  // Filtering by name over the subtree finds one config, so no second config element after the
  // root's end was added.
  root.toList(configs, "config");
  EXPECT_EQ(1u, configs.size());

  std::vector<CTag*> all;
  root.toList(all);
  // toList walks in document order, and ids are handed out in that order from 0, so the index and
  // m_nId must match.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(static_cast<int>(i), all[i]->m_nId);
}

TEST(PageFixture, HtmlListPageWithMalformedMarkup) {
  const std::string text = fixture("list_page.html");
  ASSERT_FALSE(text.empty());
  // The URL given to the constructor is kept in m_sUrl unchanged.
  CPage page("http://example.test/list.html");
  parseInto(page, text);
  CTag& root = page.m_tagRoot;
  EXPECT_EQ("http://example.test/list.html", page.m_sUrl);

  ASSERT_NE(nullptr, page.m_pDocType);
  // The value keeps the space that follows the DOCTYPE keyword.
  EXPECT_EQ(" html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", page.m_pDocType->m_sValue);
  EXPECT_EQ("html", root.m_sName);

  // Unclosed elements inside head are siblings.
  CTag* head = root.getTagByName("head");
  ASSERT_NE(nullptr, head);
  EXPECT_EQ((std::vector<std::string>{"meta", "title", "link"}), childNames(head));
  EXPECT_EQ("FX commentary & levels", root.getValueByNames("head", "title", ""));
  // No header was parsed, so the charset comes from the page's meta content.
  EXPECT_EQ("gb2312", page.getCharset());
  EXPECT_EQ("document.title = \"FX\";", root.getValueByNames("body", "script", ""));

  // The first div whose class attribute equals "list" is returned.
  CTag* list = root.getTagByAtti("div", "class", "list");
  ASSERT_NE(nullptr, list);
  EXPECT_EQ("news", list->getTagAttr("id", ""));

  // The unclosed items end up as siblings after the repair, each unclosed.
  CTag* ul = list->getTagByName("ul");
  ASSERT_NE(nullptr, ul);
  // ul got its end tag while each li inside it stays open, yet the items still share ul as parent.
  EXPECT_EQ(1, ul->m_nClosed);
  EXPECT_EQ((std::vector<std::string>{"li", "li", "li"}), childNames(ul));
  for (CTag* li : ul->m_vecChildTag) {
    EXPECT_EQ(0, li->m_nClosed);
    EXPECT_EQ(ul, li->m_pParent);
    EXPECT_EQ((std::vector<std::string>{"span", "a"}), childNames(li));
  }
  CTag* a1 = ul->m_vecChildTag[0]->getTagByName("a");
  EXPECT_EQ("/a/1.html", a1->getTagAttr("href", ""));
  EXPECT_EQ("EUR/USD support \"1.0850\"", a1->getTagAttr("title", ""));
  EXPECT_EQ("USD/JPY & resistance",
            ul->m_vecChildTag[1]->getTagByName("a")->getTagAttr("title", ""));
  CTag* a3 = ul->m_vecChildTag[2]->getTagByName("a");
  EXPECT_EQ("/a/3.html", a3->getTagAttr("href", ""));
  EXPECT_EQ("GBP/USD", a3->getTagAttr("title", ""));
  EXPECT_EQ("GBP/USD X 2", a3->m_sValue);
  // Apostrophes do not quote.
  EXPECT_EQ("'time'", ul->getTagByName("span")->getTagAttr("class", ""));

  // br with nothing or " /" before ">" adds a line feed; "br/" is a single tag named so.
  CTag* p = list->getTagByName("p");
  // Text from the pieces between the br tags is joined into p's value. Only "br" and "br /" add a
  // line feed, so "line two" and "line three" run together across "br/".
  EXPECT_EQ("Line one\nline twoline three\nend", p->m_sValue);
  EXPECT_EQ((std::vector<std::string>{"br", "br/", "br"}), childNames(p));

  // The stray end tag is ignored; comments are children; img and hr do not nest.
  EXPECT_EQ((std::vector<std::string>{"ul", "p", "comment", "comment", "img", "hr"}),
            childNames(list));
  EXPECT_EQ("", list->m_vecChildTag[2]->m_sValue);
  EXPECT_EQ("unclosed <b> inside a comment", list->m_vecChildTag[3]->m_sValue);
  // Markup inside a comment is not parsed, so no b element exists anywhere.
  EXPECT_EQ(nullptr, root.getTagByName("b"));
  EXPECT_EQ("\n", list->m_sValue);
  // Nothing after </html> is read.
  std::vector<CTag*> paragraphs;
  root.toList(paragraphs, "p");
  EXPECT_EQ(1u, paragraphs.size());

  // toString gives the element's text together with that of its descendants.
  EXPECT_EQ("09:30\nEUR/USD\n\n", ul->m_vecChildTag[0]->toString());
}

TEST(PageFixture, HttpResponseHeader) {
  const std::string text = fixture("response_header.txt");
  ASSERT_FALSE(text.empty());
  CPage page;
  // The whole header is kept in m_sHeader as given, besides the fields read from it.
  page.parseHeaderInfo(text.c_str());
  EXPECT_EQ(text, page.m_sHeader);
  EXPECT_EQ(200, page.m_nStatusCode);
  // Decimal, although it starts with a zero.
  EXPECT_EQ(10, page.m_nContentLength);
  EXPECT_TRUE(page.m_bKeepAlive);
  EXPECT_EQ("text/html", page.m_sContentType);
  EXPECT_EQ("UTF-8", page.m_sCharset);
  EXPECT_EQ("UTF-8", page.getCharset());
  EXPECT_EQ("gzip", page.m_sContentEncoding);
  EXPECT_EQ("chunked", page.m_sTransferEncoding);
  EXPECT_EQ("http://example.test/Next?Page=2", page.m_sLocation);
}

TEST(PageHeader, FieldTable) {
  struct Case {
    const char* header;
    int status;
    int length;
    bool keepAlive;
    const char* location;
    const char* type;
    const char* encoding;
  };
  // Status is -1 with no readable status line. Content length is 0 when the field is absent, and
  // -1 when it is present but has no digits, is negative, overflows int or lacks its colon. "0x10"
  // gives 0 because reading stops at the x after the digit 0.
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\n\r\n", 404, 0, false, "", "", ""},
      {"http/1.0 301 Moved\r\nLOCATION: /New/Place\r\n\r\n", 301, 0, false, "/New/Place", "", ""},
      {"Server: x\r\n\r\n", -1, 0, false, "", "", ""},
      {"HTTP/1.1", -1, 0, false, "", "", ""},
      {"HTTP/1.1 abc\r\n", -1, 0, false, "", "", ""},
      {"HTTP/1.1 99999999999\r\n", -1, 0, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n", 200, 0, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0777\r\n", 200, 777, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n", 200, -1, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n", 200, -1, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n", 200, -1, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length", 200, -1, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nconnection: KEEP-ALIVE; x\r\n", 200, 0, true, "", "", ""},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n", 200, 0, false, "", "", ""},
      // Values whose end delimiter is missing are not taken.
      {"HTTP/1.1 200 OK\r\nConnection: keep-alive", 200, 0, false, "", "", ""},
      {"HTTP/1.1 302 Found\r\nLocation: /x", 302, 0, false, "", "", ""},
      {"HTTP/1.1 302 Found\r\nLocation:", 302, 0, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", 200, 0, false, "", "image/png", ""},
      {"HTTP/1.1 200 OK\r\nContent-Type:", 200, 0, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: Deflate\r\n", 200, 0, false, "", "", "Deflate"},
      // A field name counts only at the start of a line.
      {"HTTP/1.1 302 Found\r\nContent-Location: /a\r\nLocation: /b\r\n", 302, 0, false, "/b", "", ""},
      {"HTTP/1.1 302 Found\r\nContent-Location: /a\r\n", 302, 0, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\nContent-Length: 30\r\n", 200, 30, false, "", "", ""},
      {"HTTP/1.1 200 OK\r\nX-Content-Type: a\r\nContent-Type: b\r\n", 200, 0, false, "", "b", ""},
      {"", -1, 0, false, "", "", ""},
  };
  // Each case gets a fresh page, because a field set by one header is not cleared by the next (see
  // keep-alive below).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    CPage page;
    page.parseHeaderInfo(c.header);
    EXPECT_EQ(c.status, page.m_nStatusCode);
    EXPECT_EQ(c.length, page.m_nContentLength);
    EXPECT_EQ(c.keepAlive, page.m_bKeepAlive);
    EXPECT_EQ(c.location, page.m_sLocation);
    EXPECT_EQ(c.type, page.m_sContentType);
    EXPECT_EQ(c.encoding, page.m_sContentEncoding);
  }

  CPage none;
  // A null header leaves m_sHeader empty and the status at -1.
  none.parseHeaderInfo(nullptr);
  EXPECT_EQ("", none.m_sHeader);
  EXPECT_EQ(-1, none.m_nStatusCode);

  // Keep-alive is never set back; the charset ends at its delimiters.
  CPage page;
  page.parseHeaderInfo("HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\n");
  // This header has no Connection field, yet keep-alive stays true from the first call. "Charset="
  // matches regardless of case, and the value stops at ";".
  page.parseHeaderInfo("HTTP/1.1 200 OK\r\nContent-Type: text/html; Charset=euc-jp;\r\n");
  EXPECT_TRUE(page.m_bKeepAlive);
  EXPECT_EQ("euc-jp", page.m_sCharset);
}

TEST(PageParse, MalformedAndCutOffInput) {
  struct Case {
    const char* markup;
    const char* rootName;
    const char* rootValue;
    std::vector<std::string> children;
  };
  // The root is the first element, and text before it ("lead") or after its end ("tail") is
  // dropped. A stray end tag such as "</b>" is skipped, so "x" and "y" join into "xy". "&amp;lt;"
  // is decoded once to "&lt;". An unterminated quote in "href" still lets b become a child. Input
  // with no element leaves the root name empty.
  const Case cases[] = {
      {"<a>text", "a", "", {}},
      {"lead<a>x</a>tail", "a", "x", {}},
      {"<a><<b>x</b></a>", "a", "", {"b"}},
      {"<a>>x</a>", "a", "x", {}},
      {"<a>y<b", "a", "y", {}},
      {"<a><!", "a", "", {}},
      {"<a><!-", "a", "", {}},
      {"<a><!--", "a", "", {}},
      {"<a><!---", "a", "", {}},
      {"<a><!-- open -- >x", "a", "", {}},
      {"<a><!---->x</a>", "a", "x", {"comment"}},
      {"<a><!-->x-->y</a>", "a", "y", {"comment"}},
      // "<!" and the next two bytes are skipped unseen, a ">" among them too.
      {"<a><!>x>y</a>", "a", "", {"!>x"}},
      {"<a><!DOCTYPE x></a>", "a", "", {}},
      {"<a>x</b>y</a>", "a", "xy", {}},
      {"<a>x</a></a><b/>", "a", "x", {}},
      {"<a>  \r\n\t&amp;lt; v \t\r\n  </a>", "a", "&lt; v ", {}},
      {"<>x<a>", "a", "", {}},
      {"</x><a />", "a", "", {}},
      {"<", "", "", {}},
      {">", "", "", {}},
      {"<?xml version=\"1.0\"", "", "", {}},
      {"<a href=\"x><b>", "a", "", {"b"}},
  };
  // Each markup string is parsed into its own page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    auto page = parseMarkup(c.markup);
    EXPECT_EQ(c.rootName, page->m_tagRoot.m_sName);
    EXPECT_EQ(c.rootValue, page->m_tagRoot.m_sValue);
    EXPECT_EQ(c.children, childNames(&page->m_tagRoot));
  }
}

TEST(PageParse, TextIsDecodedOncePerPiece) {
  auto page = parseMarkup("<p>&amp;amp;<br>&amp;lt;</p>");
  // "&amp;amp;" decodes to "&amp;" and "&amp;lt;" to "&lt;", with br's line feed between them; the
  // joined value is not decoded a second time.
  EXPECT_EQ("&amp;\n&lt;", page->m_tagRoot.m_sValue);
}

TEST(PageParse, SingleTagsUnderTheRootDoNotSwallowTheirSiblings) {
  auto page = parseMarkup("<config><proxy host=\"h\"/><br><item>x</item><item>y</item></config>");
  CTag& root = page->m_tagRoot;
  // The self-closed proxy and the unclosed br take no children, so both items stay under config;
  // br adds the root's only text, a line feed.
  EXPECT_EQ((std::vector<std::string>{"proxy", "br", "item", "item"}), childNames(&root));
  EXPECT_EQ("\n", root.m_sValue);
}

TEST(PageParse, EndTagOfAnOuterElementLeavesInnerOnesUnclosed) {
  auto page = parseMarkup("<r><a><b><c>t</a><d /></r>");
  CTag& root = page->m_tagRoot;
  // "</a>" closes a and leaves b and c open inside it, so d becomes a's sibling under r instead of
  // c's child.
  EXPECT_EQ((std::vector<std::string>{"a", "d"}), childNames(&root));
  CTag* a = root.getTagByName("a");
  EXPECT_EQ(1, a->m_nClosed);
  EXPECT_EQ(0, root.getTagByName("b")->m_nClosed);
  EXPECT_EQ(0, root.getTagByName("c")->m_nClosed);
  EXPECT_EQ("t", root.getValueByNames("a", "b", "c", ""));
}

TEST(PageParse, DeclarationsAndDocTypesAreReplaced) {
  auto page = parseMarkup(
      "<?xml version=\"1.0\"?><!DOCTYPE one><?xml version=\"2.0\"?><!DOCTYPE two><r />");
  ASSERT_NE(nullptr, page->m_pXmlDecl);
  // A later declaration or doctype replaces the earlier one instead of adding to the tree.
  EXPECT_EQ("2.0", page->m_pXmlDecl->getTagAttr("version", ""));
  ASSERT_NE(nullptr, page->m_pDocType);
  EXPECT_EQ(" two", page->m_pDocType->m_sValue);
  EXPECT_EQ("r", page->m_tagRoot.m_sName);
}

TEST(PageParse, SecondParseAddsToTheTreeAndEmptyInputDoesNothing) {
  CPage page;
  parseInto(page, "<r><a>1</a>");
  parseInto(page, "<b>2</b>");
  parseInto(page, "");
  // A zero or negative length adds nothing even though the text is non-empty.
  page.parseContentInfo("<c>", 0);
  page.parseContentInfo("<c>", -3);
  EXPECT_EQ("r", page.m_tagRoot.m_sName);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), childNames(&page.m_tagRoot));
  // Ids continue from the first parse: r is 0, a is 1 and b, from the second parse, is 2.
  EXPECT_EQ(2, page.m_tagRoot.getTagByName("b")->m_nId);
}

TEST(PageParse, NestingDeeperThanTheLimitIsKeptFlat) {
  // kOpen tags alternate a and b with none closed, and the leaf follows, giving kOpen + 1 tags in
  // all; the first a is the root.
  const int kOpen = 3 * CPage::kMaxDepth;
  std::string markup;
  for (int i = 0; i < kOpen; ++i) markup += i % 2 ? "<b>" : "<a>";
  markup += "<leaf>x</leaf>";
  auto page = parseMarkup(markup);

  std::vector<CTag*> all;
  page->m_tagRoot.toList(all);
  EXPECT_EQ(static_cast<size_t>(kOpen + 1), all.size());
  int deepest = 0;
  for (const CTag* tag : all) {
    int depth = 0;
    // Depth counts ancestors, so the root has depth 0.
    for (const CTag* p = tag->m_pParent; p != nullptr; p = p->m_pParent) ++depth;
    if (depth > deepest) deepest = depth;
  }
  EXPECT_EQ(CPage::kMaxDepth, deepest);
  // A tag at the deepest level never becomes the current tag: its text goes to its parent.
  CTag* leaf = page->m_tagRoot.getTagByName("leaf");
  ASSERT_NE(nullptr, leaf);
  EXPECT_EQ("", leaf->m_sValue);
  EXPECT_EQ("x", leaf->m_pParent->m_sValue);
}

TEST(PageImage, SetImageCopiesAndReplaces) {
  CPage page;
  // The bytes include a NUL, so the copy must go by the given length and not by a terminator.
  const char first[] = {'\x89', 'P', 'N', 'G', '\0', 'x'};
  EXPECT_EQ(6, page.setImage(first, 6));
  ASSERT_NE(nullptr, page.m_pImage);
  EXPECT_EQ(std::string(first, 6), std::string(page.m_pImage, 6));
  EXPECT_EQ(6, page.m_nImageSize);

  // A null source or a negative size returns -1 and keeps the earlier image, so the size stays 6.
  EXPECT_EQ(-1, page.setImage(nullptr, 3));
  EXPECT_EQ(-1, page.setImage(first, -1));
  EXPECT_EQ(6, page.m_nImageSize);

  EXPECT_EQ(2, page.setImage("GI", 2));
  EXPECT_EQ("GI", std::string(page.m_pImage, 2));
  // A zero-length image is accepted and sets the size to 0.
  EXPECT_EQ(0, page.setImage("", 0));
  EXPECT_EQ(0, page.m_nImageSize);
}

TEST(PageCharset, HeaderWinsThenMetaContent) {
  struct Case {
    const char* markup;
    const char* expected;
  };
  // The charset is the text after "charset=" in a head meta's content. Content without it is taken
  // whole ("utf-8"). A meta with no content, no meta at all, or a meta in body gives "".
  const Case cases[] = {
      {"<html><head><meta content=\"text/html; charset=Shift_JIS\"></head></html>", "Shift_JIS"},
      {"<html><head><meta content=\"utf-8\"></head></html>", "utf-8"},
      {"<html><head><meta name=\"x\"></head></html>", ""},
      {"<html><head><title>t</title></head></html>", ""},
      {"<html><body><meta content=\"x\"></body></html>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    auto page = parseMarkup(c.markup);
    EXPECT_EQ(c.expected, page->getCharset());
  }
  auto page = parseMarkup(cases[0].markup);
  // Once a header with a charset has been parsed, it takes precedence over the meta value.
  page->parseHeaderInfo("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=euc-jp\r\n");
  EXPECT_EQ("euc-jp", page->getCharset());
}

}  // namespace
