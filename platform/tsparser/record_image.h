// Owns the memory behind one filled parse record: symbols, code items, function records,
// parameter lists, error texts and the code's source lines.
#ifndef QUILLMAR_PLATFORM_TSPARSER_RECORD_IMAGE_H_
#define QUILLMAR_PLATFORM_TSPARSER_RECORD_IMAGE_H_

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "dornel.h"
#include "program.h"

class RecordImage {
 public:
  RecordImage() = default;
  RecordImage(const RecordImage&) = delete;
  RecordImage& operator=(const RecordImage&) = delete;

  // Fills the record with the program; the record points into this image.
  void fill(const Program& program, DornelData* data);
  // Fills the record with one error text and nothing else.
  void fillError(const std::string& text, DornelData* data);
  // True when the record is the one this image filled.
  bool filled(const DornelData* data) const {
    return data != nullptr && data->code == code_.data() &&
           data->codeCount == static_cast<int>(code_.size());
  }
  // The source line of each code item (0 where none is known); built on the first call.
  const int* codeLines();

 private:
  char* keep(const std::string& text);
  Symbol_* newSymbol(const std::string& name, int type);

  // Storage; deques so that addresses stay put while they grow.
  std::deque<std::string> texts_;
  std::deque<Symbol_> symbols_;
  std::deque<Function_> functions_;
  std::deque<Param_> params_;
  // One symbol per instruction; every code item of an instruction points at it, and an
  // operand item at its symbol of the table.
  std::array<Symbol_*, static_cast<size_t>(Inst::Count)> instructions_{};
  // The arrays the record points at.
  std::vector<Symbol_*> table_;
  std::vector<Symbol_*> code_;
  std::vector<char*> errors_;
  // Line starts of the code, and the code's lines once asked for.
  std::vector<LineStart> lineStarts_;
  std::vector<int> lines_;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_RECORD_IMAGE_H_
