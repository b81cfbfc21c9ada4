// One row of a database query result, as the store's select hands it to a record's row
// constructor: the result's column names (shared by every row) and this row's value texts.
#ifndef QUILLMAR_CORE_RECORDS_TBL_ROW_H_
#define QUILLMAR_CORE_RECORDS_TBL_ROW_H_

#include <string>
#include <vector>

class CTblRow {
 public:
  // A row over the result's column names and this row's values, both owned by the result and
  // outliving the row. Values are in column order.
  CTblRow(const std::vector<std::string>& names, const std::vector<std::string>& values);
  // The same with C texts; a null pointer (an SQL NULL) reads as an empty text.
  CTblRow(const std::vector<std::string>& names, const std::vector<const char*>& values);

  CTblRow(const CTblRow&) = default;
  CTblRow& operator=(const CTblRow&) = delete;

  // The value text of the first column named exactly so (byte for byte); an empty text when
  // the result has no such column, the value is NULL, or the row is shorter than its result.
  std::string operator[](const char* column) const;

  // The column read as a real field: strtod of its text, 0 when missing or not a number.
  double getDbl(const char* column) const;
  // The column read as a 32-bit integer field: strtol base 10 clamped to int, 0 when missing.
  int getInt(const char* column) const;
  // The column read as a 64-bit integer field: strtol base 10, 0 when missing.
  long getLng(const char* column) const;

  // Number of columns of the result.
  size_t size() const { return names_.size(); }

 private:
  // The result's data; not owned. Exactly one of the two value lists is set.
  const std::vector<std::string>& names_;
  const std::vector<std::string>* texts_;
  const std::vector<const char*>* ctexts_;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_ROW_H_
