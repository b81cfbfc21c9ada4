// Column lookup of a database result row.
#include "core/records/tbl_row.h"

#include <climits>
#include <cstdlib>

CTblRow::CTblRow(const std::vector<std::string>& names, const std::vector<std::string>& values)
    : names_(names), texts_(&values), ctexts_(nullptr) {}

CTblRow::CTblRow(const std::vector<std::string>& names, const std::vector<const char*>& values)
    : names_(names), texts_(nullptr), ctexts_(&values) {}

std::string CTblRow::operator[](const char* column) const {
  if (column == nullptr) return std::string();
  // This is a linear search in which the first exact match wins, so a repeated column name only
  // ever yields its first value.
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] != column) continue;
    if (texts_ != nullptr) {
      return i < texts_->size() ? (*texts_)[i] : std::string();
    }
    // In the C-text form an SQL NULL is a null pointer, and it comes back empty like a missing
    // column.
    if (i < ctexts_->size() && (*ctexts_)[i] != nullptr) return std::string((*ctexts_)[i]);
    return std::string();
  }
  return std::string();
}

double CTblRow::getDbl(const char* column) const {
  return std::strtod((*this)[column].c_str(), nullptr);
}

int CTblRow::getInt(const char* column) const {
  long n = std::strtol((*this)[column].c_str(), nullptr, 10);
  // long may be wider than int, so a value out of int's range is clamped here rather than wrapped.
  if (n < INT_MIN) return INT_MIN;
  if (n > INT_MAX) return INT_MAX;
  return static_cast<int>(n);
}

long CTblRow::getLng(const char* column) const {
  return std::strtol((*this)[column].c_str(), nullptr, 10);
}
