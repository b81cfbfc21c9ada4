// Entry points of libDornel.so. The parser's state is static: one parse at a time.
#include "dornel.h"

#include <memory>
#include <new>

#include "code_gen.h"
#include "lexer.h"
#include "parser.h"
#include "record_image.h"
#include "syntax_error.h"

#define DORNEL_EXPORT __attribute__((visibility("default")))

namespace {

// The input of the next parse.
const char* g_start = nullptr;
const char* g_end = nullptr;
// What the last parse filled its record with.
std::unique_ptr<RecordImage> g_image;

bool isZero(const DornelData* d) {
  return d->symbols == nullptr && d->symbolCount == 0 && d->code == nullptr && d->codeCount == 0 &&
         d->errors == nullptr && d->errorCount == 0;
}

}  // namespace

extern "C" {

DORNEL_EXPORT int initDornel() {
  g_image.reset();
  g_start = g_end = nullptr;
  return 0;
}

DORNEL_EXPORT void setInput(char* /*begin*/, char* start, char* end) {
  if (start == nullptr || end == nullptr || end < start) {
    g_start = g_end = nullptr;
    return;
  }
  g_start = start;
  g_end = end;
}

DORNEL_EXPORT int parse(DornelData* data) {
  if (data == nullptr || g_start == nullptr) return 1;
  g_image.reset();
  *data = DornelData{};
  try {
    g_image = std::make_unique<RecordImage>();
    try {
      Program program;
      {
        // The tree goes before the record is built, so the two never take memory together.
        Lexer lexer(g_start, g_end);
        lexer.checkInput();
        Tree tree;
        Parser(lexer, tree).parseScript();
        program = CodeGen().generate(tree);
      }
      g_image->fill(program, data);
    } catch (const SyntaxError& e) {
      *data = DornelData{};
      g_image->fillError(e.text(), data);
    }
    return 0;
  } catch (...) {
    // Memory ran out: nothing of this parse is kept.
    g_image.reset();
    *data = DornelData{};
    return 2;
  }
}

DORNEL_EXPORT void freeDornel(DornelData* data) {
  if (data == nullptr || isZero(data)) return;
  g_image.reset();
  *data = DornelData{};
}

DORNEL_EXPORT const int* codeLines(const DornelData* data) {
  if (g_image == nullptr || !g_image->filled(data) || data->codeCount == 0) return nullptr;
  try {
    return g_image->codeLines();
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
