// Column lookup of a database result row.
#include "core/records/tbl_row.h"

CTblRow::CTblRow(const std::vector<std::string>& names, const std::vector<std::string>& values)
    : names_(names), texts_(&values), ctexts_(nullptr) {}

CTblRow::CTblRow(const std::vector<std::string>& names, const std::vector<const char*>& values)
    : names_(names), texts_(nullptr), ctexts_(&values) {}

std::string CTblRow::operator[](const char* column) const {
  if (column == nullptr) return std::string();
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] != column) continue;
    if (texts_ != nullptr) {
      return i < texts_->size() ? (*texts_)[i] : std::string();
    }
    if (i < ctexts_->size() && (*ctexts_)[i] != nullptr) return std::string((*ctexts_)[i]);
    return std::string();
  }
  return std::string();
}
