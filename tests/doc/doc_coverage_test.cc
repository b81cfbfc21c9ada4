// Keeps the user's manual complete against the code's own tables: every trade-script built-in
// and maths function, every JavaScript global, object and entry function, every indicator kind
// and candlestick pattern, every INI section and key the REST plugin reads and every setting the
// configuration's getters read has an entry in its document, and no entry names something the
// code no longer has. The plugin's key list is itself checked against the getIni calls of the
// plugin's sources.
#include <dirent.h>

#include <cctype>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/js/v8_funs.h"
#include "core/js/v8_runner.h"
#include "core/records/ta_kinds.h"
#include "core/tse/tse.h"
#include "rest/ini_keys.h"
#include "doc_text.h"

namespace {

// Root of the source tree, taken from the QUILLMAR_SOURCE_DIR macro; every document and source
// path below is joined onto it.
const std::string kSource = QUILLMAR_SOURCE_DIR;

// An entry is a table row whose first cell opens with the name in code quotes, followed by
// its argument list or the closing quote.
bool hasEntry(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    // The name must be followed directly by "(" or a closing backtick, so a short name never
    // matches a longer one that starts the same way: "ma" does not match a row "| `macd(".
    if (startsWith(line, "| `" + name + "(") || startsWith(line, "| `" + name + "`")) return true;
  }
  return false;
}

// The names of every entry row in the block.
std::set<std::string> entryNames(const std::vector<std::string>& lines) {
  std::set<std::string> names;
  for (const std::string& line : lines) {
    if (!startsWith(line, "| `")) continue;
    // The name runs from just after "| `" (3 characters) to the first "(" or backtick. For
    // example, "| `_abs(x)` | ..." yields "_abs". A row with neither character is skipped.
    size_t end = line.find_first_of("(`", 3);
    if (end != std::string::npos) names.insert(line.substr(3, end - 3));
  }
  return names;
}

// Unlike hasEntry, this is a plain substring search anywhere in each line, so the text need not
// open a table row.
bool mentions(const std::vector<std::string>& lines, const std::string& quoted) {
  for (const std::string& line : lines) {
    if (line.find(quoted) != std::string::npos) return true;
  }
  return false;
}

// An empty or missing document is only a non-fatal failure. The lines are still returned, possibly
// none, so the caller's ASSERT on its section reports as well.
std::vector<std::string> docLines(const std::string& name) {
  std::string text = readFile(kSource + "/doc/" + name);
  EXPECT_FALSE(text.empty()) << "doc/" << name << " is missing or empty";
  return linesOf(text);
}

// ---------------------------------------------------------------------------------------------

TEST(DocCoverage, ReadmeLinksEveryDocumentFromItsStart) {
  // An empty block result is treated throughout as the heading being absent.
  std::vector<std::string> start = block(linesOf(readFile(kSource + "/README.md")), "Start here");
  ASSERT_FALSE(start.empty()) << "README.md has no \"Start here\" section";
  for (const char* name : {"strategies.md", "masters.md", "configuration.md", "rest-plugin.md", "back-test.md",
                           "virtual-account.md"}) {
    // Looks for the Markdown link target "](doc/<name>)" inside the start section. The next check
    // also requires the linked file itself to be non-empty.
    EXPECT_TRUE(mentions(start, std::string("](doc/") + name + ")")) << "README's start does not link doc/" << name;
    EXPECT_FALSE(readFile(kSource + "/doc/" + name).empty()) << "doc/" << name;
  }
}

TEST(DocCoverage, EveryTradeScriptBuiltinHasAnEntry) {
  std::vector<std::string> section = block(docLines("strategies.md"), "Trade-script built-ins");
  ASSERT_FALSE(section.empty()) << "strategies.md has no \"Trade-script built-ins\" section";
  std::set<std::string> registered;
  // Both tables end at an entry whose name is null. Their names share one set because the
  // documented section covers both kinds.
  for (const _mfun* f = mfuns; f->name != nullptr; ++f) registered.insert(f->name);
  for (const _mathfun* f = maths; f->name != nullptr; ++f) registered.insert(f->name);
  for (const std::string& name : registered) EXPECT_TRUE(hasEntry(section, name)) << name << " has no entry";
  for (const std::string& name : entryNames(section)) {
    // Only documented names starting with an underscore are checked back against the tables. Other
    // rows in the section are not required to be registered.
    if (name[0] == '_') {
      EXPECT_TRUE(registered.count(name)) << name << " is documented but not registered";
    }
  }
}

TEST(DocCoverage, EveryJavaScriptGlobalHasAnEntry) {
  std::vector<std::string> section = block(docLines("strategies.md"), "JavaScript globals");
  ASSERT_FALSE(section.empty()) << "strategies.md has no \"JavaScript globals\" section";
  std::set<std::string> registered;
  for (const V8FunPair* f = v8funs; f->name != nullptr; ++f) registered.insert(f->name);
  // These objects and entry-function names are not in v8funs, so they are added from their
  // constants and must be documented too.
  for (const char* name : {V8_OBJ_NAME_CONFIGINFO, V8_OBJ_NAME_LOG, V8_OBJ_NAME_PARAMS, V8_PROC_NAME_MAIN,
                           V8_PROC_NAME_TICK, V8_PROC_NAME_TRAILMOVE, V8_PROC_NAME_TRAILMOVE_EX}) {
    registered.insert(name);
  }
  for (const std::string& name : registered) EXPECT_TRUE(hasEntry(section, name)) << name << " has no entry";
  for (const std::string& name : entryNames(section)) {
    if (name[0] == '_') {
      EXPECT_TRUE(registered.count(name)) << name << " is documented but not registered";
    }
  }
}

TEST(DocCoverage, EveryIndicatorKindAndPatternHasAnEntry) {
  std::vector<std::string> lines = docLines("masters.md");
  std::vector<std::string> kinds = block(lines, "Indicator kinds");
  ASSERT_FALSE(kinds.empty()) << "masters.md has no \"Indicator kinds\" section";
  std::set<std::string> known;
  // TaKbnText ends at a null pointer. Unlike the built-in sections, every row in this section must
  // name a known kind, with no underscore filter.
  for (int i = 0; CTaKinds::TaKbnText[i] != nullptr; ++i) {
    known.insert(CTaKinds::TaKbnText[i]);
    EXPECT_TRUE(hasEntry(kinds, CTaKinds::TaKbnText[i])) << CTaKinds::TaKbnText[i] << " has no entry";
  }
  for (const std::string& name : entryNames(kinds)) {
    EXPECT_TRUE(known.count(name)) << name << " is documented but is no indicator kind";
  }
  std::vector<std::string> patterns = block(lines, "Candlestick patterns");
  ASSERT_FALSE(patterns.empty()) << "masters.md has no \"Candlestick patterns\" section";
  for (int i = 0; CTaKinds::TaCSKbnText[i] != nullptr; ++i) {
    // Patterns only need to appear in backticks somewhere in the section, not as the start of a
    // row.
    EXPECT_TRUE(mentions(patterns, std::string("`") + CTaKinds::TaCSKbnText[i] + "`"))
        << CTaKinds::TaCSKbnText[i] << " is not listed";
  }
}

// ---- The REST plugin's INI keys ----

bool listed(const char* const* list, const std::string& name) {
  // The list ends at a null pointer, and names compare exactly.
  for (const char* const* p = list; *p != nullptr; ++p) {
    if (name == *p) return true;
  }
  return false;
}

bool fixedKey(const std::string& section, const std::string& key) {
  // kFixedKeys ends at the entry whose section is null. A match needs both the section and the
  // key.
  for (const rest_ini::Key* k = rest_ini::kFixedKeys; k->section != nullptr; ++k) {
    if (section == k->section && key == k->key) return true;
  }
  return false;
}

// The top-level arguments of the call whose "(" is at open.
std::vector<std::string> callArgs(const std::string& text, size_t open) {
  std::vector<std::string> args;
  std::string current;
  // depth counts parentheses nested inside the arguments, so commas of inner calls do not split.
  // quoted keeps commas and parentheses inside string literals from counting.
  int depth = 0;
  bool quoted = false;
  for (size_t i = open + 1; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      current += c;
      // A backslash copies the following character as well, so an escaped quote does not end the
      // literal.
      if (c == '\\' && i + 1 < text.size()) current += text[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++depth;
    // Post-decrement tests before lowering the depth. In f(a(b), c), the inner ")" sees 1 and
    // drops to 0, while the final ")" sees 0 and ends the scan.
    if (c == ')' && depth-- == 0) break;
    if (c == ',' && depth == 0) {
      args.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // The last argument is always pushed, so "f()" gives one empty argument rather than none.
  args.push_back(current);
  for (std::string& a : args) {
    size_t b = a.find_first_not_of(" \t\r\n");
    size_t e = a.find_last_not_of(" \t\r\n");
    // Surrounding whitespace is trimmed, and an argument of only whitespace becomes empty.
    a = b == std::string::npos ? std::string() : a.substr(b, e - b + 1);
  }
  return args;
}

// The texts of the string literals in a piece of code.
std::vector<std::string> literals(const std::string& code) {
  // Pairs successive double quotes in order, without regard to escapes, and collects the text
  // between each pair.
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = code.find('"', at)) != std::string::npos) {
    size_t end = code.find('"', at + 1);
    if (end == std::string::npos) break;
    out.push_back(code.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// The trimmed argument counts as a literal when it both opens and closes with a double quote.
bool isLiteral(const std::string& arg) { return arg.size() >= 2 && arg.front() == '"' && arg.back() == '"'; }
std::string unquote(const std::string& arg) { return arg.substr(1, arg.size() - 2); }

// Every getIni call and every section name handed on, over the plugin's sources.
struct PluginReads {
  std::set<std::pair<std::string, std::string>> fixed;  // literal section and key
  std::set<std::string> requestKeys;                     // literal key under a section variable
  std::set<std::string> namedSections;                   // literal section under a key variable
  std::set<std::string> sections;                        // section names handed to the channels
  // Each entry describes a call that fits none of the lists; the test reports each one as a
  // failure.
  std::vector<std::string> unlisted;
};

PluginReads scanPlugin() {
  PluginReads reads;
  const std::string dir = kSource + "/plugin/rest/";
  DIR* folder = opendir(dir.c_str());
  // Without the directory the result is empty, and the test then reports every listed key as never
  // read.
  if (folder == nullptr) return reads;
  std::vector<std::string> files;
  while (dirent* e = readdir(folder)) {
    std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".cc") == 0) files.push_back(name);
  }
  closedir(folder);
  for (const std::string& file : files) {
    const std::string text = readFile(dir + file);
    // at moves 7 characters, past "getIni(", before the next search.
    for (size_t at = 0; (at = text.find("getIni(", at)) != std::string::npos; at += 7) {
      // A preceding "::" marks the qualified definition, not a call.
      if (at >= 2 && text.compare(at - 2, 2, "::") == 0) continue;  // the definition
      // at + 6 is the position of the call's "(".
      std::vector<std::string> a = callArgs(text, at + 6);
      const std::string where = file + ": getIni(" + (a.size() > 1 ? a[0] + ", " + a[1] : a[0]) + ")";
      // A call with fewer than two arguments cannot be classified and is reported.
      if (a.size() < 2) {
        reads.unlisted.push_back(where);
      } else if (isLiteral(a[0]) && isLiteral(a[1])) {
        const std::string section = unquote(a[0]), key = unquote(a[1]);
        // The order of these checks matters. A named section is recorded as such whatever its key,
        // before the fixed-key table is consulted.
        if (listed(rest_ini::kNamedSections, section)) {
          reads.namedSections.insert(section);
        } else if (fixedKey(section, key)) {
          reads.fixed.insert({section, key});
        } else if (listed(rest_ini::kRequestSections, section) && listed(rest_ini::kRequestKeys, key)) {
          reads.requestKeys.insert(key);
          reads.sections.insert(section);
        } else if (listed(rest_ini::kPolledSections, section) && key == rest_ini::kPolledKey) {
          reads.requestKeys.insert(key);
          reads.sections.insert(section);
        } else {
          reads.unlisted.push_back(where);
        }
      } else if (isLiteral(a[1])) {
        // Here the section is a variable, so only the key is checked. The sections themselves are
        // gathered from the channel calls below.
        const std::string key = unquote(a[1]);
        if (listed(rest_ini::kRequestKeys, key) || key == rest_ini::kPolledKey) reads.requestKeys.insert(key);
        else reads.unlisted.push_back(where);
      } else if (isLiteral(a[0]) && listed(rest_ini::kNamedSections, unquote(a[0]))) {
        reads.namedSections.insert(unquote(a[0]));
      } else {
        reads.unlisted.push_back(where);
      }
    }
    // Section names reach getIni through the channel table, makeChannel and getTrades.
    for (const char* call : {"makeChannel(", "getTrades("}) {
      for (size_t at = 0; (at = text.find(call, at)) != std::string::npos; ++at) {
        if (at >= 2 && text.compare(at - 2, 2, "::") == 0) continue;
        std::vector<std::string> a = callArgs(text, at + strlen(call) - 1);
        // getTrades carries the section as its second argument, makeChannel as its first. Every
        // literal in that argument counts, so both arms of a literal ternary are recorded.
        const std::string& arg = std::string(call) == "getTrades(" && a.size() > 1 ? a[1] : a[0];
        for (const std::string& s : literals(arg)) reads.sections.insert(s);
      }
    }
    // The string literals between this table's opening and its first "}" are taken as section
    // names.
    size_t table = text.find("kChannelSections[] = {");
    if (table != std::string::npos) {
      size_t end = text.find('}', table);
      for (const std::string& s : literals(text.substr(table, end - table))) reads.sections.insert(s);
    }
  }
  return reads;
}

TEST(DocCoverage, PluginKeyListMatchesWhatThePluginReads) {
  PluginReads reads = scanPlugin();
  // Each unclassified call fails on its own, naming the file and its first arguments.
  for (const std::string& call : reads.unlisted) ADD_FAILURE() << call << " reads a key missing from rest/ini_keys.h";
  for (const rest_ini::Key* k = rest_ini::kFixedKeys; k->section != nullptr; ++k) {
    EXPECT_TRUE(reads.fixed.count({k->section, k->key})) << "[" << k->section << "] " << k->key << " is never read";
  }
  for (const char* const* k = rest_ini::kRequestKeys; *k != nullptr; ++k) {
    EXPECT_TRUE(reads.requestKeys.count(*k)) << *k << " is never read from a request section";
  }
  // The polled key must be read somewhere, from either a polled section or a variable section.
  EXPECT_TRUE(reads.requestKeys.count(rest_ini::kPolledKey));
  for (const char* const* s = rest_ini::kNamedSections; *s != nullptr; ++s) {
    EXPECT_TRUE(reads.namedSections.count(*s)) << "[" << *s << "] is never read";
  }
  // These loops check both ways: every used section is listed and every listed section is used.
  // The last loop requires each polled section to also be a request section.
  for (const std::string& s : reads.sections) {
    EXPECT_TRUE(listed(rest_ini::kRequestSections, s)) << "[" << s << "] is used but not listed";
  }
  for (const char* const* s = rest_ini::kRequestSections; *s != nullptr; ++s) {
    EXPECT_TRUE(reads.sections.count(*s)) << "[" << *s << "] is listed but never used";
  }
  for (const char* const* s = rest_ini::kPolledSections; *s != nullptr; ++s) {
    EXPECT_TRUE(listed(rest_ini::kRequestSections, *s)) << "[" << *s << "] is polled but no request section";
  }
}

TEST(DocCoverage, EveryPluginSectionAndKeyHasAnEntry) {
  std::vector<std::string> lines = docLines("rest-plugin.md");
  for (const rest_ini::Key* k = rest_ini::kFixedKeys; k->section != nullptr; ++k) {
    // Each fixed key's section is found under a heading written as "`[section]`". The heading is
    // looked up again for every key of that section.
    std::vector<std::string> section = block(lines, std::string("`[") + k->section + "]`");
    ASSERT_FALSE(section.empty()) << "rest-plugin.md has no heading for [" << k->section << "]";
    EXPECT_TRUE(hasEntry(section, k->key)) << "[" << k->section << "] " << k->key << " has no entry";
  }
  for (const char* const* s = rest_ini::kNamedSections; *s != nullptr; ++s) {
    EXPECT_FALSE(block(lines, std::string("`[") + *s + "]`").empty()) << "no heading for [" << *s << "]";
  }
  std::vector<std::string> requests = block(lines, "Request sections");
  ASSERT_FALSE(requests.empty()) << "rest-plugin.md has no \"Request sections\" heading";
  for (const char* const* s = rest_ini::kRequestSections; *s != nullptr; ++s) {
    // Request sections are documented as rows opening "| `[name]`".
    EXPECT_TRUE(hasEntry(requests, std::string("[") + *s + "]")) << "[" << *s << "] has no entry";
  }
  for (const char* const* k = rest_ini::kRequestKeys; *k != nullptr; ++k) {
    EXPECT_TRUE(hasEntry(requests, *k)) << *k << " has no entry";
  }
  EXPECT_TRUE(hasEntry(requests, rest_ini::kPolledKey)) << rest_ini::kPolledKey << " has no entry";
}


// ---- The main configuration ----

// Every setting path the configuration's getters read: text("default", "a", "b", ...) reads
// a/b, attr("x", ...defaults, "a", "b") reads a/b [x], tag("a", "b") hands out the element a/b.
TEST(DocCoverage, EveryConfigurationSettingHasAnEntry) {
  const std::string code = readFile(kSource + "/src/common/config_file.cc");
  ASSERT_FALSE(code.empty());
  const std::string doc = readFile(kSource + "/doc/configuration.md");
  ASSERT_FALSE(doc.empty()) << "doc/configuration.md is missing or empty";
  struct Getter {
    const char* call;
    size_t skip;  // leading arguments that are no path step
    bool attribute;
  } getters[] = {{"text(", 1, false}, {"attr(", 3, true}, {"tag(", 0, false}};
  int paths = 0;
  for (const Getter& g : getters) {
    for (size_t at = 0; (at = code.find(g.call, at)) != std::string::npos; ++at) {
      // A preceding letter, digit or "_" means a longer name that ends the same way, such as
      // "context(" for "text(". A preceding ":" marks the qualified definition.
      if (at > 0 && (isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_' ||
                     code[at - 1] == ':')) {
        continue;  // another name ending the same way, or the definition
      }
      std::vector<std::string> a = callArgs(code, at + strlen(g.call) - 1);
      bool allLiterals = !a.empty();
      for (const std::string& arg : a) allLiterals = allLiterals && isLiteral(arg);
      // A call with any non-literal argument is skipped, as is one with no argument left after the
      // skipped ones.
      if (!allLiterals || a.size() <= g.skip) continue;
      std::string path;
      for (size_t i = g.skip; i < a.size(); ++i) {
        const std::string step = unquote(a[i]);
        // Empty steps are dropped. text("0", "a", "", "b") gives the path "a/b".
        if (step.empty()) continue;
        path += (path.empty() ? "" : "/") + step;
      }
      ++paths;
      if (g.attribute) {
        // attr("x", "d1", "d2", "a", "b") must be documented as "`a/b [x]`".
        const std::string entry = "`" + path + " [" + unquote(a[0]) + "]`";
        EXPECT_NE(doc.find(entry), std::string::npos) << entry << " has no entry in configuration.md";
      } else {
        // A plain path is also accepted when it is followed by " [", so an element documented only
        // together with its attributes still counts.
        const bool found = doc.find("`" + path + "`") != std::string::npos ||
                           doc.find("`" + path + " [") != std::string::npos;
        EXPECT_TRUE(found) << "`" << path << "` has no entry in configuration.md";
      }
    }
  }
  // If no getter call was recognised, this guards against the test passing vacuously.
  EXPECT_GT(paths, 0) << "no getter of config_file.cc was recognised";
}

}  // namespace
