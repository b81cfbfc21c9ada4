// Parse record image.
#include "record_image.h"

// Copies the text into texts_; a deque's push_back never moves the elements it already holds, so
// the returned pointer to the copy's NUL-terminated characters stays valid for the image's life,
// even for short strings whose characters sit inside the string object.
char* RecordImage::keep(const std::string& text) {
  texts_.push_back(text);
  return &texts_.back()[0];
}

// The symbol lives in a deque, so its address stays put as more symbols are added; every field is
// set, with a zero value until the caller fills it.
Symbol_* RecordImage::newSymbol(const std::string& name, int type) {
  symbols_.push_back(Symbol_{});
  Symbol_* s = &symbols_.back();
  s->name = keep(name);
  s->reserved = nullptr;
  s->type = type;
  s->value.number = 0;
  return s;
}

void RecordImage::fill(const Program& program, DornelData* data) {
  table_.reserve(program.symbols.size());
  for (const ProgramSymbol& ps : program.symbols) {
    Symbol_* s = newSymbol(ps.name, ps.type);
    if (ps.type == DORNEL_NUMBER) s->value.number = ps.number;
    if (ps.type == DORNEL_TEXT) s->value.text = keep(ps.text);
    // Entry i of table_ is program symbol i, the index that code items and parameter lists use.
    table_.push_back(s);
  }
  // Function records once every parameter has its symbol.
  for (size_t i = 0; i < program.symbols.size(); ++i) {
    const ProgramSymbol& ps = program.symbols[i];
    if (ps.type != DORNEL_FUNCTION) continue;
    functions_.push_back(Function_{ps.entry, nullptr});
    Function_* fn = &functions_.back();
    // link always points at the pointer to fill next, so parameters chain in source order and the
    // last next stays nullptr; params {4, 7} give fn->params -> table_[4] -> table_[7] -> nullptr.
    Param_** link = &fn->params;
    for (uint32_t p : ps.params) {
      params_.push_back(Param_{table_[p], nullptr});
      *link = &params_.back();
      link = &params_.back().next;
    }
    table_[i]->value.function = fn;
  }
  code_.reserve(program.code.size());
  for (CodeItem item : program.code) {
    // An operand item is the very symbol of the table, so it shares that symbol's name, type and
    // value.
    if (!isInstruction(item)) {
      code_.push_back(table_[item]);
      continue;
    }
    // Instruction symbols are made the first time each instruction is met and then shared: two
    // .valpush items point at one symbol, and none of them enters table_.
    Symbol_*& inst = instructions_[static_cast<size_t>(itemInstruction(item))];
    if (inst == nullptr) {
      inst = newSymbol(instructionName(itemInstruction(item)), DORNEL_INSTRUCTION);
    }
    code_.push_back(inst);
  }
  lineStarts_ = program.lines;
  // The record points into table_ and code_, which do not grow after this, so those pointers stay
  // valid.
  data->symbols = table_.data();
  data->symbolCount = static_cast<int>(table_.size());
  data->code = code_.data();
  data->codeCount = static_cast<int>(code_.size());
  data->errors = nullptr;
  data->errorCount = 0;
}

const int* RecordImage::codeLines() {
  if (lines_.size() != code_.size()) {
    lines_.assign(code_.size(), 0);
    for (size_t k = 0; k < lineStarts_.size(); ++k) {
      size_t from = static_cast<size_t>(lineStarts_[k].first);
      size_t to = k + 1 < lineStarts_.size() ? static_cast<size_t>(lineStarts_[k + 1].first)
                                             : code_.size();
      for (size_t i = from; i < to && i < lines_.size(); ++i) lines_[i] = lineStarts_[k].second;
    }
  }
  return lines_.data();
}

// The record is zeroed first, so it carries no code or symbols, only the one error text.
void RecordImage::fillError(const std::string& text, DornelData* data) {
  errors_.push_back(keep(text));
  *data = DornelData{};
  data->errors = errors_.data();
  data->errorCount = 1;
}
