// Tests of libDornel.so through its entry points: code listings per construct, error texts,
// symbols and the record's layout.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/tests/bounded_child.h"
#include "dense_shapes.h"
#include "dornel_library.h"

namespace {

// 8u << 20 is 8,388,608 bytes, the largest input the limits test shows is accepted.
constexpr size_t kMaxInput = 8u << 20;

class DornelTest : public ::testing::Test {
 protected:
  // dlerror gives the loader's message when dlopen or a dlsym failed.
  void SetUp() override { ASSERT_TRUE(lib_.ok()) << dlerror(); }
  // Frees whatever record the last listing or compile left; a zeroed record is a no-op for free.
  void TearDown() override { lib_.free(&data_); }

  // The code as "item item ...", or "error: <text>".
  std::string listing(std::string source) {
    // compile zeroes the record without freeing it, so the previous record must be freed here
    // first.
    lib_.free(&data_);
    // A syntax error is not a failure here: parse returns 0 and the record carries the error text.
    if (lib_.compile(source, &data_) != 0) return "parse failed";
    if (data_.errorCount > 0) return std::string("error: ") + data_.errors[0];
    std::string out;
    // Operand items show their symbol names as they are, so texts keep their quotes, e.g. "\"t\"",
    // and numbers keep their spelling.
    for (int i = 0; i < data_.codeCount; ++i) {
      if (i) out += ' ';
      out += data_.code[i]->name;
    }
    return out;
  }

  // Linear search; symbol names are unique, so the first match is the only one, and nullptr means
  // the script made no such symbol.
  const Symbol_* symbol(const char* name) const {
    for (int i = 0; i < data_.symbolCount; ++i) {
      if (strcmp(data_.symbols[i]->name, name) == 0) return data_.symbols[i];
    }
    return nullptr;
  }

  DornelLibrary lib_;
  // Zero-initialized so the first free and the first TearDown have nothing to release.
  DornelData data_{};
};

struct Case {
  const char* source;
  const char* code;
};

// Listings are postfix: operands before their operator and an assignment's value before its
// target. Tracing "a - b - c": the left pair gives a b .sub, then c .sub. Element access pushes
// the indexes from the last to the first, so "a[i][j]" is j i a .evalary .evalary. A _Print call
// takes no .xpop, and each script ends with .stop.
TEST_F(DornelTest, ExpressionsCompileToTheirStackCode) {
  const Case cases[] = {
      {"", ".stop"},
      {"x = 1;", ".valpush 1 .varpush x .assign .xpop .stop"},
      {"x = \"a\\n\";", ".varpush \"a\n\" .varpush x .assign .xpop .stop"},
      {"x = y = 2.50;", ".valpush 2.50 .varpush y .assign .varpush x .assign .xpop .stop"},
      {"a + b * c;", ".varpush a .varpush b .varpush c .mul .add .xpop .stop"},
      {"a - b - c;", ".varpush a .varpush b .sub .varpush c .sub .xpop .stop"},
      {"a / b % c;", ".varpush a .varpush b .div .varpush c .mod .xpop .stop"},
      {"a || b && c == d < e;",
       ".varpush a .varpush b .varpush c .varpush d .varpush e .lt .eq .and .or .xpop .stop"},
      {"a != b; a <= b; a > b; a >= b;",
       ".varpush a .varpush b .ne .xpop .varpush a .varpush b .le .xpop .varpush a .varpush b "
       ".gt .xpop .varpush a .varpush b .ge .xpop .stop"},
      {"(a + b) * c;", ".varpush a .varpush b .add .varpush c .mul .xpop .stop"},
      {"-a^b;", ".varpush a .varpush b .power .negate .xpop .stop"},
      {"a^b^c;", ".varpush a .varpush b .varpush c .power .power .xpop .stop"},
      {"a^-b;", ".varpush a .varpush b .negate .power .xpop .stop"},
      {"!a;", ".varpush a .not .xpop .stop"},
      {"x+++y;", ".postinc x .varpush y .add .xpop .stop"},
      {"++x; --x; x--;", ".preinc x .xpop .predec x .xpop .postdec x .xpop .stop"},
      {"x += 2; x -= 2; x *= 2; x /= 2; x %= 2;",
       ".valpush 2 .varpush x .addeq .xpop .valpush 2 .varpush x .subeq .xpop .valpush 2 "
       ".varpush x .muleq .xpop .valpush 2 .varpush x .diveq .xpop .valpush 2 .varpush x .modeq "
       ".xpop .stop"},
      {"f(1, y);", ".valpush 1 .varpush y .call f 2 .xpop .stop"},
      {"f();", ".call f 0 .xpop .stop"},
      {"_Print(\"hi\");", ".varpush \"hi\" .call _Print 1 .stop"},
      {"o.m; o.if;", ".varpush o .varpush m .evalobj .xpop .varpush o .varpush if .evalobj .xpop .stop"},
      {"[1, 2]; [];", ".valpush 1 .valpush 2 .newary 2 .xpop .newary 0 .xpop .stop"},
      {"a[i][j];", ".varpush j .varpush i .varpush a .evalary .evalary .xpop .stop"},
      {"f()[0]; o.m[1];",
       ".valpush 0 .call f 0 .evalary .xpop .valpush 1 .varpush o .varpush m .evalobj .evalary "
       ".xpop .stop"},
      {"x = 1e3 + 2E-1;", ".valpush 1e3 .valpush 2E-1 .add .varpush x .assign .xpop .stop"},
      {"// note\n/* a\n b */ x; ;", ".varpush x .xpop .stop"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing(c.source), c.code) << c.source;
}

// After .ifcode, .whilecode or .forcode come .jump items whose numbers count from that .jump's own
// index. For "if (a) b;": the jump at 1 plus 9 reaches the then piece at 10, the 0 at 3 means
// there is no else, and the jump at 5 plus 9 reaches the closing .stop at 14. Empty for parts
// become .valpush 0, .valpush 1 and .valpush 0. Functions follow the main code's .stop, and each
// ends with its own .valpush 0 .ret.
TEST_F(DornelTest, StatementsLayOutTheirBlocks) {
  const Case cases[] = {
      {"if (a) b;",
       ".ifcode .jump 9 .jump 0 .jump 9 .varpush a .stop .varpush b .xpop .stop .stop"},
      {"if (a) b; else c;",
       ".ifcode .jump 9 .jump 11 .jump 13 .varpush a .stop .varpush b .xpop .stop .varpush c "
       ".xpop .stop .stop"},
      {"while (a) break;", ".whilecode .jump 7 .jump 7 .varpush a .stop .break .stop .stop"},
      {"for (i = 0; i < 3; i++) x;",
       ".forcode .jump 14 .jump 18 .jump 19 .jump 21 .valpush 0 .varpush i .assign .stop "
       ".varpush i .valpush 3 .lt .stop .postinc i .stop .varpush x .xpop .stop .stop"},
      {"for (;;) break;",
       ".forcode .jump 11 .jump 12 .jump 13 .jump 13 .valpush 0 .stop .valpush 1 .stop .valpush "
       "0 .stop .break .stop .stop"},
      {"while (a) { if (b) break; }",
       ".whilecode .jump 7 .jump 18 .varpush a .stop .ifcode .jump 9 .jump 0 .jump 7 .varpush b "
       ".stop .break .stop .stop .stop"},
      {"{ x; { y; } }", ".varpush x .xpop .varpush y .xpop .stop"},
      {"return;", ".ret .stop"},
      {"function f(a) { return a; } f(1);",
       ".valpush 1 .call f 1 .xpop .stop .varpush a .ret .valpush 0 .ret"},
      {"function g() { return; } function h() {} g(); h();",
       ".call g 0 .xpop .call h 0 .xpop .stop .valpush 0 .ret .valpush 0 .ret .valpush 0 .ret"},
      {"function _Print(t) { return t; } y = _Print(1);",
       ".valpush 1 .call _Print 1 .varpush y .assign .xpop .stop .varpush t .ret .valpush 0 .ret"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing(c.source), c.code) << c.source;
}

// Only the first error is reported. Lines and columns count from 1, and the column is that of the
// token at fault: in "x = ;" it is 5, the ';', and in "x = 1" it is 6, just past the end.
TEST_F(DornelTest, BadSourcesGiveOneErrorText) {
  const Case cases[] = {
      {"x = ;", "line 1, column 5: expected an expression"},
      {"x = 1", "line 1, column 6: expected ';'"},
      {"x = 1;\n  y = ;", "line 2, column 7: expected an expression"},
      {"x = \"abc", "line 1, column 5: unterminated text"},
      {"x = \"a\nb\";", "line 1, column 5: unterminated text"},
      {"x = \"\\q\";", "line 1, column 6: unknown escape in text"},
      {"x; /* open", "line 1, column 4: unterminated comment"},
      {"x = 1 @ 2;", "line 1, column 7: unexpected character '@'"},
      {"x = \xC3\xA9;", "line 1, column 5: unexpected byte 0xC3"},
      {"if (a) { x; ", "line 1, column 13: expected '}'"},
      {"if a) x;", "line 1, column 4: expected '('"},
      {"else x;", "line 1, column 1: 'else' without 'if'"},
      {"x = 1.;", "line 1, column 6: expected a digit after '.'"},
      {"break;", "line 1, column 1: break outside a loop"},
      {"function f() { break; }", "line 1, column 16: break outside a loop"},
      {"return 1;", "line 1, column 1: return with a value outside a function"},
      {"function f(a, a) {}", "line 1, column 15: parameter a repeated"},
      {"function f() {}\nfunction f() {}", "line 2, column 10: function f defined twice"},
      {"x = 1; x();", "line 1, column 8: x is used both as a variable and as a function"},
      {"f(); function g(f) {}", "line 1, column 17: f is used both as a variable and as a function"},
      {"y = _Print(\"a\");", "line 1, column 5: _Print gives no value"},
      {"f(_SaveTsContext(1));", "line 1, column 3: _SaveTsContext gives no value"},
      {"if (x) { function g() {} }", "line 1, column 10: functions are defined only at top level"},
      {"f().x;", "line 1, column 4: members are read only from a variable"},
      {"o.a.b;", "line 1, column 4: members are read only from a variable"},
      {"a[0] = 1;", "line 1, column 6: only a variable can be assigned"},
      {"(x)++;", "line 1, column 4: only a variable can be incremented or decremented"},
      {"++1;", "line 1, column 3: only a variable can be incremented or decremented"},
      {"function (a) {}", "line 1, column 10: expected a function name"},
      {"o.;", "line 1, column 3: expected a member name"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing(c.source), std::string("error: ") + c.code) << c.source;
}

TEST_F(DornelTest, LimitsAreErrors) {
  // The explicit length 10 keeps the embedded NUL, which the literal alone would end at; column 7
  // is the NUL, after x, blank, =, blank, quote and a.
  std::string nul("x = \"a\0b\";", 10);
  EXPECT_EQ(listing(nul), "error: line 1, column 7: NUL byte in input");

  std::string big(8u << 20, ' ');
  EXPECT_EQ(listing(big + "x;"), "error: line 1, column 1: input larger than 8 MiB");
  EXPECT_EQ(listing(big), ".stop");

  // A 255-byte name is the longest accepted; one more byte is refused at the name's start.
  std::string name(255, 'n');
  EXPECT_EQ(listing(name + ";"), ".varpush " + name + " .xpop .stop");
  EXPECT_EQ(listing(name + "n;"), "error: line 1, column 1: name longer than 255 bytes");

  // 198 parentheses inside an expression statement nest 200 deep; one more is too deep.
  auto nested = [](int n) { return std::string(n, '(') + "x" + std::string(n, ')') + ";"; };
  EXPECT_EQ(listing(nested(198)).substr(0, 11), ".varpush x ");
  // With 199 parentheses, column 200 is the x after them.
  EXPECT_EQ(listing(nested(199)), "error: line 1, column 200: nesting deeper than 200");
  std::string nots(100000, '!');
  // Column 199 is the 199th '!'; the other 99,801 are never reached.
  EXPECT_EQ(listing(nots + "x;"), "error: line 1, column 199: nesting deeper than 200");

  // Long flat chains are not nesting.
  std::string chain = "x = 1";
  // 100,000 "+1" terms make one flat chain of a single binary level; only the start of the long
  // listing is compared.
  for (int i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_EQ(listing(chain + ";").substr(0, 20), ".valpush 1 .valpush ");
}

}  // namespace

namespace {

// The largest accepted script of each dense shape parses in memory proportional to its input and
// in linear time: each shape repeated to exactly 8 MiB. The CPU limit only stops a parse that
// runs away (a quadratic one would take hours), ten times what one takes under the sanitizers;
// how fast the parses are is measured by bench/dornel_bench.
TEST_F(DornelTest, LargestScriptsParseInBoundedMemoryAndTime) {
  for (const DenseShape& shape : denseShapes()) {
    // denseScript pads each shape with blanks to exactly kMaxInput, the largest accepted size.
    std::string source = denseScript(shape, kMaxInput);
    ASSERT_EQ(source.size(), kMaxInput);
    // 80 bytes a byte of input: the record alone takes up to 19 (a pointer per code item), and
    // a sanitizer keeps what was freed a while.
    ChildEnd end = runBounded(640, 120, [&] {
      // This runs in the bounded child; returning false marks the run as failed.
      if (lib_.compile(source, &data_) != 0) return false;
      if (data_.errorCount > 0) {
        fprintf(stderr, "%s\n", data_.errors[0]);
        return false;
      }
      std::string code;
      // Joins items only until the text is as long as the expected prefix, rather than listing
      // millions of items.
      for (int i = 0; i < data_.codeCount && code.size() < strlen(shape.code); ++i) {
        code += std::string(i ? " " : "") + data_.code[i]->name;
      }
      // The lambda reports only true or false, so a mismatch is printed to show what came out.
      if (code != shape.code) fprintf(stderr, "%s\n", code.c_str());
      return code == shape.code;
    });
    EXPECT_TRUE(end.ok()) << shape.unit << ": " << end.describe();
  }
}

TEST_F(DornelTest, SymbolsNameEachThingOnce) {
  ASSERT_EQ(listing("function g(a, b) { return a + 2; }\n"
                    "x = 2; y = g(x, 2.0); s = \"t\"; s = \"t\"; o.m; o.g; h(1, 2);"),
            ".valpush 2 .varpush x .assign .xpop .varpush x .valpush 2.0 .call g 2 .varpush y "
            ".assign .xpop .varpush \"t\" .varpush s .assign .xpop .varpush \"t\" .varpush s "
            ".assign .xpop .varpush o .varpush m .evalobj .xpop .varpush o .varpush g .evalobj "
            ".xpop .valpush 1 .valpush 2 .call h 2 .xpop .stop .varpush a .valpush 2 .add .ret "
            ".valpush 0 .ret");

  // Each name must turn up once in the symbol table.
  std::map<std::string, int> seen;
  for (int i = 0; i < data_.symbolCount; ++i) {
    const Symbol_* s = data_.symbols[i];
    EXPECT_EQ(++seen[s->name], 1) << s->name;
    EXPECT_EQ(s->reserved, nullptr);
    // Instruction symbols exist only in the code, never in the table, and no symbol here is an
    // object.
    EXPECT_NE(s->type, DORNEL_INSTRUCTION);
    EXPECT_NE(s->type, DORNEL_OBJECT);
  }
  struct Number {
    const char* name;
    double value;
  };
  // Variables, parameters, members and callees the script does not define are numbers 0; a
  // count 2 and the literal 2 share a symbol; 2.0 keeps its own spelling.
  for (const Number& n : {Number{"x", 0}, Number{"y", 0}, Number{"a", 0}, Number{"b", 0},
                          Number{"m", 0}, Number{"h", 0}, Number{"o", 0}, Number{"2", 2},
                          Number{"2.0", 2}, Number{"1", 1}, Number{"0", 0}}) {
    const Symbol_* s = symbol(n.name);
    ASSERT_NE(s, nullptr) << n.name;
    EXPECT_EQ(s->type, DORNEL_NUMBER) << n.name;
    EXPECT_EQ(s->value.number, n.value) << n.name;
  }
  // A text symbol is named with its quotes, and its value is the text without them.
  const Symbol_* t = symbol("\"t\"");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, DORNEL_TEXT);
  EXPECT_STREQ(t->value.text, "t");

  const Symbol_* g = symbol("g");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->type, DORNEL_FUNCTION);
  // entry is the index of the function's first code item; the item before it is the main code's
  // final .stop, so functions follow the main code.
  EXPECT_STREQ(data_.code[g->value.function->entry]->name, ".varpush");
  EXPECT_STREQ(data_.code[g->value.function->entry - 1]->name, ".stop");
  // Parameters form a chain in declaration order, a then b, ending in nullptr.
  const Param_* p = g->value.function->params;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->symbol, symbol("a"));
  ASSERT_NE(p->next, nullptr);
  EXPECT_EQ(p->next->symbol, symbol("b"));
  EXPECT_EQ(p->next->next, nullptr);

  // Operand items repeat their symbol's name, type and value; instructions are type 1.
  for (int i = 0; i < data_.codeCount; ++i) {
    const Symbol_* item = data_.code[i];
    // Instruction names start with '.', which is how they are told apart from operand items here.
    if (item->name[0] == '.') {
      EXPECT_EQ(item->type, DORNEL_INSTRUCTION) << i;
      continue;
    }
    const Symbol_* s = symbol(item->name);
    ASSERT_NE(s, nullptr) << item->name;
    EXPECT_EQ(item->type, s->type) << item->name;
    // Compares the first 8 bytes of the value, the size of the double a number holds.
    EXPECT_EQ(memcmp(&item->value, &s->value, 8), 0) << item->name;
  }
}

// Reads the record by raw offsets to pin down the layout the engine reads: an int count at 8, the
// code array at 16 and its count at 24, and a symbol's type at 16. "x = 1;" makes 7 items:
// .valpush, 1, .varpush, x, .assign, .xpop and .stop.
TEST_F(DornelTest, RecordLayoutAndLifecycle) {
  ASSERT_EQ(listing("x = 1;"), ".valpush 1 .varpush x .assign .xpop .stop");
  const char* raw = reinterpret_cast<const char*>(&data_);
  int count = 0;
  memcpy(&count, raw + 8, sizeof count);
  EXPECT_EQ(count, data_.symbolCount);
  memcpy(&count, raw + 24, sizeof count);
  EXPECT_EQ(count, 7);
  Symbol_** code = nullptr;
  memcpy(&code, raw + 16, sizeof code);
  int type = 0;
  memcpy(&type, reinterpret_cast<const char*>(code[0]) + 16, sizeof type);
  EXPECT_EQ(type, DORNEL_INSTRUCTION);

  // free leaves the whole record zeroed, as the memcmp against a zero record checks.
  lib_.free(&data_);
  const DornelData zero{};
  EXPECT_EQ(memcmp(&data_, &zero, sizeof zero), 0);
  lib_.free(&data_);  // nothing to do on a zeroed record
  lib_.free(nullptr);

  // Without input parse fails without touching memory it does not own.
  ASSERT_EQ(lib_.init(), 0);
  // After init but before any setInput, parse fails, and it fails as well for a null range and for
  // a null record.
  EXPECT_NE(lib_.parse(&data_), 0);
  lib_.input(nullptr, nullptr, nullptr);
  EXPECT_NE(lib_.parse(&data_), 0);
  EXPECT_NE(lib_.parse(nullptr), 0);

  // setInput reads [start, end) only.
  std::string text = "junk x; junk";
  lib_.init();
  // Only "x;" between the second and third pointers is parsed, giving .varpush, x, .xpop and
  // .stop.
  lib_.input(&text[0], &text[5], &text[7]);
  ASSERT_EQ(lib_.parse(&data_), 0);
  EXPECT_EQ(data_.errorCount, 0);
  EXPECT_EQ(data_.codeCount, 4);
}

// Each code item carries the line of the innermost statement or expression it was made for.
TEST_F(DornelTest, CodeItemsCarryTheirSourceLines) {
  ASSERT_EQ(listing("x = 1;\n\nif (x)\n  y = x /\n 0;\nfunction f(a) {\n  return a;\n}\n"),
            ".valpush 1 .varpush x .assign .xpop .ifcode .jump 9 .jump 0 .jump 15 .varpush x .stop "
            ".varpush x .valpush 0 .div .varpush y .assign .xpop .stop .stop .varpush a .ret "
            ".valpush 0 .ret");
  const int* lines = lib_.lines(&data_);
  ASSERT_NE(lines, nullptr);
  const int expected[] = {1, 1, 1, 1, 1, 1,     // x = 1;
                          3, 3, 3, 3, 3, 3, 3,  // if (x) and its jumps
                          3, 3, 3,              // the condition and its .stop
                          4, 4, 5, 5, 4,        // y = x / 0 over two lines
                          4, 4, 4, 4,           // the assignment and .xpop
                          3,                    // the end of the then piece
                          0,                    // the end of the main code
                          7, 7, 7,              // return a;
                          6, 6, 6};             // the function's own return
  ASSERT_EQ(data_.codeCount, static_cast<int>(sizeof expected / sizeof expected[0]));
  for (int i = 0; i < data_.codeCount; ++i) EXPECT_EQ(lines[i], expected[i]) << i << " " << data_.code[i]->name;

  // Only the record the last parse filled has lines.
  DornelData other = data_;
  // With its code pointer changed, the copy is no longer the record the image filled, so it has no
  // lines.
  other.code = nullptr;
  EXPECT_EQ(lib_.lines(&other), nullptr);
  EXPECT_EQ(lib_.lines(nullptr), nullptr);
  ASSERT_EQ(listing("x = ;"), "error: line 1, column 5: expected an expression");
  // A record that holds an error has no lines either.
  EXPECT_EQ(lib_.lines(&data_), nullptr);
}

TEST_F(DornelTest, OnlyTheEntryPointsAreExported) {
  // nm -D --defined-only lists the library's dynamic symbols, by default sorted by name.
  FILE* nm = popen("nm -D --defined-only " QUILLMAR_BINARY_DIR "/lib/libDornel.so 2>/dev/null", "r");
  ASSERT_NE(nm, nullptr);
  std::string names;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    std::string l(line);
    // Only global code and data kinds are kept (T, W, D, B, V, u); the name is the last field, and
    // its newline separates it from the next.
    if (l.find(" T ") == std::string::npos && l.find(" W ") == std::string::npos &&
        l.find(" D ") == std::string::npos && l.find(" B ") == std::string::npos &&
        l.find(" V ") == std::string::npos && l.find(" u ") == std::string::npos) {
      continue;
    }
    names += l.substr(l.rfind(' ') + 1);
  }
  pclose(nm);
  // The five entry points in nm's name order, with nothing else exported.
  EXPECT_EQ(names, "codeLines\nfreeDornel\ninitDornel\nparse\nsetInput\n");
}

}  // namespace

namespace {

// The example of LANGUAGE.md compiles.
TEST_F(DornelTest, LanguageExampleCompiles) {
  FILE* f = fopen(QUILLMAR_SOURCE_DIR "/platform/tsparser/LANGUAGE.md", "r");
  ASSERT_NE(f, nullptr);
  std::string doc;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) doc.append(buf, n);
  fclose(f);
  // The last fence that opens on a "// " line; adding 4 skips "```\n", so the example begins at
  // that comment and runs to the next fence.
  size_t start = doc.rfind("```\n// ");
  ASSERT_NE(start, std::string::npos);
  start += 4;
  std::string example = doc.substr(start, doc.find("```", start) - start);
  std::string code = listing(example);
  EXPECT_EQ(code.find("error"), std::string::npos) << code;
  // The example must hold a _Print call directly followed by a .stop.
  EXPECT_NE(code.find(".call _Print 1 .stop"), std::string::npos) << code;
}

}  // namespace

namespace {

// The sample scripts beside the tests (also the fuzzer's seeds) compile.
TEST_F(DornelTest, SampleScriptsCompile) {
  const std::string dir = QUILLMAR_SOURCE_DIR "/platform/tsparser/tests/data/";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // At least one character must come before ".ts", so a name that is only ".ts" is skipped.
    if (name.size() < 4 || name.substr(name.size() - 3) != ".ts") continue;
    FILE* f = fopen((dir + name).c_str(), "r");
    ASSERT_NE(f, nullptr) << name;
    std::string source;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) source.append(buf, n);
    fclose(f);
    std::string code = listing(source);
    EXPECT_EQ(code.find("error"), std::string::npos) << name << ": " << code;
    ++files;
  }
  closedir(d);
  // Fails when the directory holds no sample, so an empty directory does not pass unnoticed.
  EXPECT_GE(files, 1);
}

}  // namespace
