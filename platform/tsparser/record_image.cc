// Parse record image.
#include "record_image.h"

#include <map>

char* RecordImage::keep(const std::string& text) {
  texts_.push_back(text);
  return &texts_.back()[0];
}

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
  std::map<std::string, Symbol_*> byName;
  for (const ProgramSymbol& ps : program.symbols) {
    Symbol_* s = newSymbol(ps.name, ps.type);
    if (ps.type == DORNEL_NUMBER) s->value.number = ps.number;
    if (ps.type == DORNEL_TEXT) s->value.text = keep(ps.text);
    table_.push_back(s);
    byName[ps.name] = s;
  }
  // Function records once every parameter has its symbol.
  for (const ProgramSymbol& ps : program.symbols) {
    if (ps.type != DORNEL_FUNCTION) continue;
    functions_.push_back(Function_{ps.entry, nullptr});
    Function_* fn = &functions_.back();
    Param_** link = &fn->params;
    for (const std::string& p : ps.params) {
      params_.push_back(Param_{byName.at(p), nullptr});
      *link = &params_.back();
      link = &params_.back().next;
    }
    byName.at(ps.name)->value.function = fn;
  }
  for (const CodeItem& item : program.code) {
    if (item.instruction) {
      code_.push_back(newSymbol(item.name, DORNEL_INSTRUCTION));
      continue;
    }
    // An operand item repeats its symbol's name, type and value.
    const Symbol_* target = byName.at(item.name);
    Symbol_* s = newSymbol(item.name, target->type);
    s->value = target->value;
    code_.push_back(s);
  }
  data->symbols = table_.data();
  data->symbolCount = static_cast<int>(table_.size());
  data->code = code_.data();
  data->codeCount = static_cast<int>(code_.size());
  data->errors = nullptr;
  data->errorCount = 0;
}

void RecordImage::fillError(const std::string& text, DornelData* data) {
  errors_.push_back(keep(text));
  *data = DornelData{};
  data->errors = errors_.data();
  data->errorCount = 1;
}
