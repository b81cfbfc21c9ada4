// Tests of the markup tree: queries, attributes, entities, copies, repair and writers.
#include "common/tag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/page.h"
#include "test_support.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string tempPath(const char* name) {
  return std::string(QUILLMAR_BINARY_DIR) + "/tag_test_" + std::to_string(getpid()) + "_" + name;
}

// Appends a new child with the parent link set, as the parser does.
CTag* addChild(CTag* parent, const std::string& name, const std::string& value = "") {
  CTag* child = new CTag(name);
  child->m_sValue = value;
  child->m_pParent = parent;
  parent->addChildTag(child);
  return child;
}

TEST(TagQuery, PathsSearchDescendantsInPreOrder) {
  auto page = parseMarkup(
      "<cfg><a><x><id>deep</id></x></a><id>shallow</id><b><id>under-b</id></b>"
      "<c><name>n1</name></c><name>n2</name></cfg>");
  CTag& root = page->m_tagRoot;

  // The first "id" in pre-order is the deeper one.
  EXPECT_EQ("deep", root.getValueByNames("cfg", "id", ""));
  EXPECT_EQ("under-b", root.getValueByNames("b", "id", ""));
  // Only the end marker after the first name: that tag's text.
  EXPECT_EQ("n1", root.getValueByNames("name", ""));
  // A step that finds nothing below the step before fails even if the name exists elsewhere.
  EXPECT_EQ(nullptr, root.getTagByNames("b", "name", ""));
  EXPECT_EQ("", root.getValueByNames("b", "name", ""));
  // A repeated name finds the same tag again; a null pointer also ends the path.
  EXPECT_EQ(root.getTagByName("c"), root.getTagByNames("c", "c", nullptr));
  EXPECT_EQ(nullptr, root.getTagByNames(nullptr));

  std::vector<std::string> path = {"c", "name"};
  ASSERT_NE(nullptr, root.getTagByNames(path));
  EXPECT_EQ("n1", root.getTagByNames(path)->m_sValue);
  std::vector<std::string> empty;
  EXPECT_EQ(nullptr, root.getTagByNames(empty));
}

TEST(TagQuery, NameValueAndContainsSearches) {
  auto page = parseMarkup("<r><k>alpha</k><v>beta</v><k>gamma</k><v>alphabet</v></r>");
  CTag& root = page->m_tagRoot;

  EXPECT_EQ("gamma", root.getTag("k", "gamma")->m_sValue);
  EXPECT_EQ(nullptr, root.getTag("v", "gamma"));
  EXPECT_EQ("v", root.getTagByValue("beta")->m_sName);
  EXPECT_EQ("alphabet", root.getTagEx("v", "pha")->m_sValue);
  EXPECT_EQ("k", root.getTagByValueEx("pha")->m_sName);
  EXPECT_EQ(nullptr, root.getTagByValueEx("delta"));

  EXPECT_TRUE(root.setValueByName("v", "changed"));
  EXPECT_EQ("changed", root.getTagByName("v")->m_sValue);
  EXPECT_FALSE(root.setValueByName("missing", "x"));

  std::vector<CTag*> list;
  root.toList(list, "k");
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("gamma", list[1]->m_sValue);
  root.toList(list, "k");  // appends, does not clear
  EXPECT_EQ(4u, list.size());

  std::vector<CTag*> all;
  root.toList(all);
  ASSERT_EQ(5u, all.size());
  EXPECT_EQ(&root, all[0]);

  std::vector<CTag*> direct;
  root.toList2(direct, "v");
  EXPECT_EQ(2u, direct.size());
}

TEST(TagQuery, AttributeSearches) {
  auto page = parseMarkup(
      "<rows><row target=\"1\" name=\"EUR/USD\"/><row target=\"0\" name=\"USD/JPY\"/>"
      "<item target=\"1\"/></rows>");
  CTag& root = page->m_tagRoot;

  EXPECT_EQ("USD/JPY", root.getTagByAtti("row", "target", "0")->getTagAttr("name", ""));
  EXPECT_EQ("item", root.getTagByAtti("item", "target", "1")->m_sName);
  // Any name when the name is empty.
  EXPECT_EQ("EUR/USD", root.getTagByAtti("", "target", "1")->getTagAttr("name", ""));
  // An empty value matches a missing attribute: the root itself qualifies first.
  EXPECT_EQ(&root, root.getTagByAtti("", "target", ""));
  EXPECT_EQ(nullptr, root.getTagByAtti("row", "target", "2"));
  EXPECT_EQ("USD/JPY", root.getTagByAttiEx("row", "name", "JP")->getTagAttr("name", ""));
  EXPECT_EQ(nullptr, root.getTagByAttiEx("item", "name", "JP"));
}

TEST(TagAttributes, GetSetAdd) {
  CTag tag("x");
  EXPECT_FALSE(tag.hasTagAttr("a"));
  EXPECT_EQ("dflt", tag.getTagAttr("a", "dflt"));
  EXPECT_EQ("", tag.getTagAttr("a", nullptr));

  tag.setTagAttr("a", std::string("1"));  // missing: nothing is added
  EXPECT_FALSE(tag.hasTagAttr("a"));
  tag.addTagAttr("a", "1");
  EXPECT_EQ("1", tag.getTagAttr("a", "dflt"));
  tag.setTagAttr("a", std::string("2"));
  EXPECT_EQ("2", tag.getTagAttr("a", ""));
  tag.setTagAttr("a", -42);
  EXPECT_EQ("-42", tag.getTagAttr("a", ""));
  tag.addTagAttr("a", "3");
  EXPECT_EQ("3", tag.getTagAttr("a", ""));
  EXPECT_EQ(1u, tag.m_mapTagAttr.size());
}

TEST(TagEntities, DecodeTable) {
  struct Case {
    const char* in;
    bool extended;
    const char* out;
  };
  const Case cases[] = {
      {"a&nbsp;b", false, "a b"},
      {"&#165;100", false, "\\100"},
      {"&quot;q&#34;", false, "\"q\""},
      {"5&times;3 &#215;", false, "5X3 X"},
      {"R&amp;D &#38;", false, "R&D &"},
      // A decoded "&" never starts a new entity.
      {"&amp;quot;", false, "&quot;"},
      {"&amp;lt;", true, "&lt;"},
      {"&amp;amp;", true, "&amp;"},
      {"&#38;#60;", true, "&#60;"},
      // Named and numeric forms of one row are both decoded.
      {"&nbsp;&#160;", false, "  "},
      // lt and gt belong to the extended table only.
      {"&lt;b&gt;", false, "&lt;b&gt;"},
      {"&lt;b&gt;&#60;", true, "<b><"},
      {"&copy;&#177;&reg;&laquo;&raquo;&uml;", true, "\xA9\xB1\xAE\xAB\xBB\xA8"},
      {"&copy;", false, "&copy;"},
      // Not entities: left alone, up to the very end of the text.
      {"a & b", true, "a & b"},
      {"&amp", true, "&amp"},
      {"&", true, "&"},
      {"&unknown;", true, "&unknown;"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    if (c.extended) {
      CTag::toEscapeEx(text);
    } else {
      CTag::toEscape(text);
    }
    EXPECT_EQ(c.out, text);

    CTag tag;
    tag.m_sValue = c.in;
    tag.toEscape(c.extended);
    EXPECT_EQ(c.out, tag.m_sValue);
  }
}

TEST(TagKinds, NameLists) {
  struct Case {
    const char* name;
    bool single;
    bool text;
    bool wrap;
  };
  const Case cases[] = {
      {"br", true, false, false},   {"col", true, false, false}, {"p", false, true, true},
      {"span", false, true, false}, {"ul", false, false, true},  {"table", false, false, false},
      {"BR", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTag tag(c.name);
    EXPECT_EQ(c.single, tag.isSingleTag());
    EXPECT_EQ(c.text, tag.isHtmlTextTag());
    EXPECT_EQ(c.wrap, tag.isHtmlWrapTag());
  }
  CTag slashed("x");
  slashed.m_bSingle = true;
  EXPECT_TRUE(slashed.isSingleTag());
}

TEST(TagParseLine, TokenTable) {
  struct Case {
    const char* token;
    int kind;
    const char* name;
    const char* value;
    bool single;
    std::map<std::string, std::string> attrs;
  };
  const Case cases[] = {
      {"<!DOCTYPE html>", CTag::kDocType, "doctype", " html", false, {}},
      {"<!-- a note -->", CTag::kComment, "comment", "a note", false, {}},
      {"<!---->", CTag::kComment, "comment", "", false, {}},
      // Overlapping dashes: no room for a text between them.
      {"<!--->", CTag::kComment, "comment", "", false, {}},
      {"<![CDATA[x]]>", CTag::kStartTag, "![cdata[x]]", "", false, {}},
      {"<!x/>", CTag::kStartTag, "!x/", "", false, {}},
      {"</Div>", CTag::kEndTag, "div", "", false, {}},
      {"</>", CTag::kEndTag, "", "", false, {}},
      {"<br/>", CTag::kStartTag, "br/", "", true, {}},
      {"<br />", CTag::kStartTag, "br", "", true, {}},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", CTag::kXmlDecl, "xml", "", false,
       {{"version", "1.0"}, {"encoding", "UTF-8"}}},
      {"<A HREF=\"X.html\" Title='T a'>", CTag::kStartTag, "a", "", false,
       {{"href", "X.html"}, {"title", "'T"}}},
      {"<td colspan = 2 nowrap class=x>", CTag::kStartTag, "td", "", false,
       {{"colspan", "2"}, {"nowrap class", "x"}}},
      {"<a href=\"a&amp;b\" alt=\"&lt;\">", CTag::kStartTag, "a", "", false,
       {{"href", "a&b"}, {"alt", "&lt;"}}},
      {"<a k=1 k=2>", CTag::kStartTag, "a", "", false, {{"k", "2"}}},
      {"<p\tclass=x>", CTag::kStartTag, "p\tclass=x", "", false, {}},
      {"<img src=a.png/>", CTag::kStartTag, "img", "", true, {{"src", "a.png/"}}},
      {"<a\r\n k\t=v>", CTag::kStartTag, "a\r\n", "", false, {{"k", "v"}}},
      // Cut-off tokens: values end with the buffer.
      {"<input value=\"open>", CTag::kStartTag, "input", "", false, {{"value", "open"}}},
      {"<x k=\"", CTag::kStartTag, "x", "", false, {{"k", ""}}},
      {"<x k=", CTag::kStartTag, "x", "", false, {{"k", ""}}},
      {"<x k=>", CTag::kStartTag, "x", "", false, {{"k", ""}}},
      {"<", CTag::kStartTag, "", "", false, {}},
      {"<>", CTag::kStartTag, "", "", false, {}},
      {"<!", CTag::kStartTag, "!", "", false, {}},
      {"</", CTag::kEndTag, "", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    std::string token(c.token);
    // An exact-size buffer: reading past the token is caught by the address sanitizer.
    std::unique_ptr<char[]> buffer(new char[token.size()]);
    token.copy(buffer.get(), token.size());
    CTag tag;
    EXPECT_EQ(c.kind, tag.parseLine(buffer.get(), static_cast<int>(token.size())));
    EXPECT_EQ(c.name, tag.m_sName);
    EXPECT_EQ(c.value, tag.m_sValue);
    EXPECT_EQ(c.single, tag.m_bSingle);
    EXPECT_EQ(c.attrs, tag.m_mapTagAttr);
  }
  CTag tag;
  EXPECT_EQ(CTag::kStartTag, tag.parseLine(nullptr, 5));
  EXPECT_EQ("", tag.m_sName);
}

TEST(TagCopy, DeepCopyIsIndependentRoot) {
  auto page = parseMarkup("<r><a k=\"v\"><b>t</b><c/></a></r>");
  CTag* a = page->m_tagRoot.getTagByName("a");
  std::unique_ptr<CTag> copy(new CTag(*a));
  page.reset();  // the copy survives the source tree

  // The copy of a subtree is a root of its own; it never points into the source tree.
  EXPECT_EQ(nullptr, copy->m_pParent);
  EXPECT_EQ("a", copy->m_sName);
  EXPECT_EQ("v", copy->getTagAttr("k", ""));
  EXPECT_EQ(0, copy->m_nId);
  ASSERT_EQ(2u, copy->m_vecChildTag.size());
  EXPECT_EQ(copy.get(), copy->m_vecChildTag[0]->m_pParent);
  EXPECT_EQ(copy.get(), copy->m_vecChildTag[1]->m_pParent);
  EXPECT_EQ("t", copy->m_vecChildTag[0]->m_sValue);
  EXPECT_EQ(1, copy->m_vecChildTag[0]->m_nClosed);
  EXPECT_TRUE(copy->m_vecChildTag[1]->m_bSingle);
}

TEST(TagCopy, DuplicateMergesAndKeepsOwnParent) {
  CTag holder("holder");
  CTag* target = addChild(&holder, "old", "old text");
  target->addTagAttr("keep", "1");
  target->addTagAttr("both", "mine");
  addChild(target, "first");

  auto page = parseMarkup("<src both=\"theirs\" extra=\"2\">new text<kid>k</kid></src>");
  target->duplicate(page->m_tagRoot);
  page.reset();

  EXPECT_EQ(&holder, target->m_pParent);
  EXPECT_EQ("src", target->m_sName);
  EXPECT_EQ("new text", target->m_sValue);
  EXPECT_EQ(1, target->m_nClosed);
  EXPECT_EQ("1", target->getTagAttr("keep", ""));
  EXPECT_EQ("theirs", target->getTagAttr("both", ""));
  EXPECT_EQ("2", target->getTagAttr("extra", ""));
  ASSERT_EQ(2u, target->m_vecChildTag.size());
  EXPECT_EQ("first", target->m_vecChildTag[0]->m_sName);
  EXPECT_EQ("kid", target->m_vecChildTag[1]->m_sName);
  EXPECT_EQ(target, target->m_vecChildTag[1]->m_pParent);

  // Duplicating itself or one of its own descendants terminates and copies a snapshot.
  target->duplicate(*target);
  EXPECT_EQ(4u, target->m_vecChildTag.size());
  CTag* kid = target->m_vecChildTag[1];
  target->duplicate(*kid);
  EXPECT_EQ("kid", target->m_sName);
  EXPECT_EQ(4u, target->m_vecChildTag.size());
}

TEST(TagNumbering, IdsNextTagAndAncestors) {
  auto page = parseMarkup("<r><a><b /></a><!-- c --><d /></r>");
  CTag& root = page->m_tagRoot;
  std::vector<CTag*> all;
  root.toList(all);
  ASSERT_EQ(5u, all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(static_cast<int>(i), all[i]->m_nId);
  EXPECT_EQ("comment", all[3]->m_sName);

  CTag* b = root.getTagByName("b");
  EXPECT_EQ("comment", b->getNextTag()->m_sName);
  EXPECT_EQ(nullptr, root.getTagByName("d")->getNextTag());
  EXPECT_EQ(b, root.getTagById(2));
  EXPECT_EQ(nullptr, root.getTagById(9));
  EXPECT_TRUE(b->isChild(&root));
  EXPECT_TRUE(b->isChild(root.getTagByName("a")));
  EXPECT_FALSE(root.isChild(b));
  EXPECT_FALSE(b->isChild(b));

  int counter = 10;
  root.getTagByName("a")->setId(counter);
  EXPECT_EQ(11, counter);
  EXPECT_EQ(11, b->m_nId);
}

TEST(TagRepair, ShiftTreeLiftsUnclosedSameNameTags) {
  CTag root("ul");
  CTag* li1 = addChild(&root, "li", "1");
  CTag* li2 = addChild(li1, "li", "2");
  CTag* li3 = addChild(li2, "li", "3");
  CTag* closed = addChild(li3, "li", "closed");
  closed->m_nClosed = 1;

  EXPECT_TRUE(root.shiftTree());
  EXPECT_FALSE(root.shiftTree());  // nothing left to lift
  ASSERT_EQ(3u, root.m_vecChildTag.size());
  EXPECT_EQ(li2, root.m_vecChildTag[1]);
  EXPECT_EQ(li3, root.m_vecChildTag[2]);
  EXPECT_EQ(&root, li3->m_pParent);
  // A closed tag stays where its end tag put it.
  ASSERT_EQ(1u, li3->m_vecChildTag.size());
  EXPECT_EQ(closed, li3->m_vecChildTag[0]);
}

// The repair as it was first written: lift the first unclosed tag (pre-order) whose parent has
// its name to the end of its grandparent's children, then look again from the start. Quadratic,
// kept here as the reference the one-walk repair must match.
bool liftFirst(CTag* root) {
  struct Step {
    CTag* tag;
    CTag* parent;
    CTag* grand;
  };
  std::vector<Step> stack;
  for (auto it = root->m_vecChildTag.rbegin(); it != root->m_vecChildTag.rend(); ++it) {
    if (*it != nullptr) stack.push_back({*it, root, root->m_pParent});
  }
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    if (s.grand != nullptr && s.tag->m_nClosed == 0 && s.tag->m_sName == s.parent->m_sName) {
      std::vector<CTag*>& siblings = s.parent->m_vecChildTag;
      siblings.erase(std::find(siblings.begin(), siblings.end(), s.tag));
      s.grand->m_vecChildTag.push_back(s.tag);
      s.tag->m_pParent = s.grand;
      return true;
    }
    for (auto it = s.tag->m_vecChildTag.rbegin(); it != s.tag->m_vecChildTag.rend(); ++it) {
      if (*it != nullptr) stack.push_back({*it, s.tag, s.parent});
    }
  }
  return false;
}

// The tree in pre-order, one line per tag: depth, name, text and closed flag; a child whose
// parent link does not point at its holder is marked.
std::string shapeOf(const CTag& root) {
  std::string out;
  std::vector<std::pair<const CTag*, int>> stack = {{&root, 0}};
  while (!stack.empty()) {
    const CTag* tag = stack.back().first;
    const int depth = stack.back().second;
    stack.pop_back();
    out += std::string(depth, ' ') + tag->m_sName + " [" + tag->m_sValue + "] " +
           std::to_string(tag->m_nClosed) + "\n";
    for (auto it = tag->m_vecChildTag.rbegin(); it != tag->m_vecChildTag.rend(); ++it) {
      if ((*it)->m_pParent != tag) out += "bad parent of " + (*it)->m_sName + "\n";
      stack.emplace_back(*it, depth + 1);
    }
  }
  return out;
}

// A page of tokens drawn from a mix, and the tree the parser builds from it before the repair:
// a start tag nests below the current tag (a single tag does not descend), an end tag closes
// the nearest open tag of its name below the root and moves above it, an end tag without one is
// ignored. Every token is followed by a text naming it, which goes to the current tag.
struct RawPage {
  std::string markup;
  std::unique_ptr<CTag> tree;
};

struct Mix {
  const char* what;
  std::vector<std::string> names;
  int starts;   // weights of start, end and single tags
  int ends;
  int singles;
  // An end tag leaves the current tag, closed or not at random, whatever its name: trees the
  // parser never builds (a closed tag above an unclosed one of its name), for the repair alone.
  bool leavesAny;
};

RawPage makePage(const Mix& mix, int tokens, unsigned seed) {
  std::mt19937 random(seed);
  RawPage page;
  page.tree.reset(new CTag("r"));
  page.markup = "<r>";
  CTag* current = page.tree.get();
  for (int i = 0; i < tokens; ++i) {
    const std::string& name = mix.names[random() % mix.names.size()];
    const int pick = static_cast<int>(random() % (mix.starts + mix.ends + mix.singles));
    if (pick < mix.starts) {
      page.markup += "<" + name + ">";
      CTag* tag = new CTag(name);
      tag->m_pParent = current;
      current->addChildTag(tag);
      current = tag;
    } else if (pick < mix.starts + mix.ends) {
      page.markup += "</" + name + ">";
      if (mix.leavesAny) {
        if (current->m_pParent != nullptr) {
          current->m_nClosed = static_cast<int>(random() % 2);
          current = current->m_pParent;
        }
      } else {
        for (CTag* t = current; t->m_pParent != nullptr; t = t->m_pParent) {
          if (t->m_sName == name) {
            t->m_nClosed = 1;
            current = t->m_pParent;
            break;
          }
        }
      }
    } else {
      page.markup += "<img>";
      CTag* tag = new CTag("img");
      tag->m_pParent = current;
      current->addChildTag(tag);
    }
    const std::string text = "t" + std::to_string(i);
    page.markup += text;
    current->m_sValue += text;
  }
  page.markup += "<img>";
  current->addChildTag(new CTag("img"));
  current->m_vecChildTag.back()->m_pParent = current;
  return page;
}

// The repair in one walk gives the very tree of lifting one tag at a time, on trees and on
// parsed pages of unclosed, nested and mixed tags.
TEST(TagRepair, OneWalkGivesTheTreeOfLiftingOneAtATime) {
  const Mix mixes[] = {
      {"unclosed items", {"li"}, 1, 0, 0, false},
      {"unclosed items and closed lists", {"li", "li", "li", "ul"}, 3, 1, 0, false},
      {"nested same-name tags, some closed", {"div", "p"}, 2, 1, 1, false},
      {"mixed", {"li", "ul", "div", "p", "b"}, 3, 2, 1, false},
      {"closed tags above unclosed ones", {"x", "x", "y"}, 3, 2, 0, true},
  };
  for (const Mix& mix : mixes) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(std::string(mix.what) + ", seed " + std::to_string(seed));
      RawPage raw = makePage(mix, 300, seed);
      CTag reference(*raw.tree);
      bool anyLifted = false;
      while (liftFirst(&reference)) anyLifted = true;
      const std::string expected = shapeOf(reference);

      CTag walked(*raw.tree);
      EXPECT_EQ(anyLifted, walked.shiftTree());
      EXPECT_EQ(expected, shapeOf(walked));

      if (mix.leavesAny) continue;
      CPage parsed;
      parsed.parseContentInfo(raw.markup.data(), static_cast<int>(raw.markup.size()));
      EXPECT_EQ(expected, shapeOf(parsed.m_tagRoot));
    }
  }
}

TEST(TagWriters, ToStringReadsTextTagsWithoutChangingTheTree) {
  auto page = parseMarkup("<div><p>a</p><span>b</span><table><td>&lt;b&gt;&copy;</td></table></div>");
  CTag& root = page->m_tagRoot;
  const std::string expected = "a\nb\n<b>\xA9\n\n";
  EXPECT_EQ(expected, root.toString());
  // Asking again gives the same: the stored texts are left as they were.
  EXPECT_EQ(expected, root.toString());
  EXPECT_EQ("&lt;b&gt;&copy;", root.getTagByName("td")->m_sValue);
}

TEST(TagWriters, XmlAndDebugFiles) {
  auto page = parseMarkup("<root a=\"x&quot;y\"><item k=\"1\">A &amp; B</item><empty /></root>");
  CTag& root = page->m_tagRoot;

  const std::string xmlPath = tempPath("save.xml");
  ASSERT_EQ(0, root.save(xmlPath));
  EXPECT_EQ(
      "<root a=\"x&quot;y\">\n"
      "\t<item k=\"1\">A &amp; B</item>\n"
      "\t<empty></empty>\n"
      "</root>\n",
      readFile(xmlPath));
  unlink(xmlPath.c_str());

  const std::string dumpPath = tempPath("dump.txt");
  ASSERT_EQ(0, root.t_save(dumpPath));
  EXPECT_EQ("0 [root a=x\"y]\n\t1 [item k=1]A & B\n\t2 [empty]\n", readFile(dumpPath));
  EXPECT_EQ("\t1 [item k=1]A & B", root.getTagByName("item")->t_toString());
  unlink(dumpPath.c_str());

  EXPECT_EQ(-1, root.save("/nonexistent-dir/x.xml"));
  EXPECT_EQ(-1, root.t_save("/nonexistent-dir/x.txt"));
}

TEST(TagWriters, XmlIndentStopsAtNineTabs) {
  CTag root("l0");
  CTag* tag = &root;
  for (int i = 1; i <= 11; ++i) tag = addChild(tag, "l" + std::to_string(i));
  const std::string path = tempPath("indent.xml");
  ASSERT_EQ(0, root.save(path));
  std::string xml = readFile(path);
  unlink(path.c_str());
  EXPECT_NE(std::string::npos, xml.find("\n\t\t\t\t\t\t\t\t<l8>\n"));
  EXPECT_NE(std::string::npos, xml.find("\n\t\t\t\t\t\t\t\t\t<l10>\n"));
  EXPECT_NE(std::string::npos, xml.find("\n\t\t\t\t\t\t\t\t\t<l11></l11>\n"));
}

TEST(TagDepth, VeryDeepTreeIsCopiedWalkedWrittenAndDestroyed) {
  // Deep enough to overflow the call stack of any per-level recursion.
  const int kLevels = 200000;
  std::unique_ptr<CTag> root(new CTag("div"));
  CTag* tag = root.get();
  for (int i = 0; i < kLevels; ++i) tag = addChild(tag, i % 2 ? "div" : "p", "t");
  tag->m_sName = "bottom";

  std::unique_ptr<CTag> copy(new CTag(*root));
  EXPECT_EQ("bottom", copy->getTagByName("bottom")->m_sName);
  int counter = 0;
  copy->setId(counter);
  EXPECT_EQ(kLevels, counter);
  // The root's line feed, then "t" and a line feed for every text tag above the bottom.
  EXPECT_EQ(1u + 2u * (kLevels - 1), copy->toString().size());
  EXPECT_FALSE(copy->shiftTree());

  const std::string path = tempPath("deep.xml");
  ASSERT_EQ(0, copy->save(path));
  EXPECT_NE(std::string::npos, readFile(path).find("<bottom>t</bottom>"));
  unlink(path.c_str());

  root.reset();
  copy.reset();
}

}  // namespace
