// Owns the memory behind one filled parse record: symbols, code items, function records,
// parameter lists and error texts.
#ifndef QUILLMAR_PLATFORM_TSPARSER_RECORD_IMAGE_H_
#define QUILLMAR_PLATFORM_TSPARSER_RECORD_IMAGE_H_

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

 private:
  char* keep(const std::string& text);
  Symbol_* newSymbol(const std::string& name, int type);

  // Storage; deques so that addresses stay put while they grow.
  std::deque<std::string> texts_;
  std::deque<Symbol_> symbols_;
  std::deque<Function_> functions_;
  std::deque<Param_> params_;
  // The arrays the record points at.
  std::vector<Symbol_*> table_;
  std::vector<Symbol_*> code_;
  std::vector<char*> errors_;
};

#endif  // QUILLMAR_PLATFORM_TSPARSER_RECORD_IMAGE_H_
