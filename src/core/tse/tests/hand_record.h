// Parse records built by hand, for what the parser never emits: duplicate names, unknown
// instructions, missing parameters or operands, empty pieces.
#ifndef QUILLMAR_CORE_TSE_TESTS_HAND_RECORD_H_
#define QUILLMAR_CORE_TSE_TESTS_HAND_RECORD_H_

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "dornel.h"

class HandRecord {
 public:
  HandRecord() = default;
  HandRecord(const HandRecord&) = delete;
  HandRecord& operator=(const HandRecord&) = delete;

  Symbol_* number(const std::string& name, double v) {
    Symbol_* s = add(name, DORNEL_NUMBER);
    s->value.number = v;
    return s;
  }
  Symbol_* text(const std::string& name, const std::string& v) {
    Symbol_* s = add(name, DORNEL_TEXT);
    s->value.text = keep(v);
    return s;
  }
  // A function starting at entry whose parameters are the named symbols (made when missing
  // only if makeParams is set).
  Symbol_* function(const std::string& name, int entry, const std::vector<std::string>& params) {
    Symbol_* s = add(name, DORNEL_FUNCTION);
    functions_.push_back(Function_{entry, nullptr});
    Param_** link = &functions_.back().params;
    for (const std::string& p : params) {
      symbols_.push_back(Symbol_{keep(p), nullptr, DORNEL_NUMBER, {0}});
      params_.push_back(Param_{&symbols_.back(), nullptr});
      *link = &params_.back();
      link = &params_.back().next;
    }
    s->value.function = &functions_.back();
    return s;
  }
  // Code items separated by blanks; ".name" is an instruction, anything else an operand.
  void code(const std::string& items) {
    std::istringstream in(items);
    std::string item;
    while (in >> item) {
      symbols_.push_back(Symbol_{keep(item), nullptr, item[0] == '.' ? DORNEL_INSTRUCTION : DORNEL_NUMBER, {0}});
      code_.push_back(&symbols_.back());
    }
  }
  DornelData* data() {
    data_ = DornelData{table_.data(), static_cast<int>(table_.size()), code_.data(),
                       static_cast<int>(code_.size()), nullptr, 0};
    return &data_;
  }

 private:
  char* keep(const std::string& t) {
    texts_.push_back(t);
    return &texts_.back()[0];
  }
  Symbol_* add(const std::string& name, int type) {
    symbols_.push_back(Symbol_{keep(name), nullptr, type, {0}});
    table_.push_back(&symbols_.back());
    return &symbols_.back();
  }

  std::deque<std::string> texts_;
  std::deque<Symbol_> symbols_;
  std::deque<Function_> functions_;
  std::deque<Param_> params_;
  std::vector<Symbol_*> table_;
  std::vector<Symbol_*> code_;
  DornelData data_{};
};

#endif  // QUILLMAR_CORE_TSE_TESTS_HAND_RECORD_H_
