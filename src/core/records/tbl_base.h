// Base of every record: an atomic reference count shared by all holders of a record, the
// record's slot in its shared-memory block, the virtual text forms and the JSON readers.
#ifndef QUILLMAR_CORE_RECORDS_TBL_BASE_H_
#define QUILLMAR_CORE_RECORDS_TBL_BASE_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>
#include <string>

#include "common/logger.h"
#include "common/tag.h"
#include "core/records/json_reader.h"

class CTblBase {
 public:
  // Reference count 1 (the constructor's holder), position -1 (no slot).
  CTblBase();
  // A copy is a new record: count 1 and position -1 whatever the source had.
  CTblBase(const CTblBase&);
  CTblBase& operator=(const CTblBase&) = delete;

  virtual ~CTblBase();
  // Drops one reference and deletes the record at zero; returns the new count.
  virtual int64_t release() = 0;
  // The record's time in seconds; 0 in the base.
  virtual time_t getTime() const;
  // The dump text; empty in the base.
  virtual std::string toString() const;
  // The XML text; empty in the base.
  virtual std::string toXmlText() const;
  // The JSON text; empty in the base.
  virtual std::string toJsonText() const;
  // Writes the record's raw image: its JSON text and a line end. 0, or -1 when the record has
  // no JSON text or the stream failed.
  virtual int write(std::ostream& os) const;
  // Reads one line that write() wrote into the fields the JSON text carries (as the record's
  // JSON-text constructor does). 0, or -1 at the end of the stream, for a line that is not such
  // a text, and for a record kind without a JSON-text reader; the fields are unchanged then.
  virtual int read(std::istream& is);

  // Adds one reference atomically; returns the new count.
  int64_t addRef();
  // Drops one reference atomically without ever deleting; returns the new count.
  int64_t subRef();

  // The slot in the store's shared-memory block, -1 when not placed.
  int getPos() const { return m_nPos; }
  void setPos(int pos) { m_nPos = pos; }

  // Writes toString(), a line end, and flushes.
  void out(std::ostream& os) const;
  // Logs toString() with a line header at the logger's own level, so it is always written.
  void out(CLogger& logger) const;
  // Logs toString() with a line header at the given level.
  void out(CLogger& logger, CLogger::LoggerLevel level) const;

  // Separator of the steps of a json2Val path.
  static constexpr const char* m_sDelimiter = CJsonReader::m_sDelimiter;

  // JSON readers (see CJsonReader for the conversions): 0 for an absent member, else 1.
  static int json2Bool(picojson::object& o, const char* n, bool* t) {
    return CJsonReader::json2Bool(o, n, t);
  }
  static int json2Int(picojson::object& o, const char* n, int* t) {
    return CJsonReader::json2Int(o, n, t);
  }
  static int json2Lng(picojson::object& o, const char* n, long* t) {
    return CJsonReader::json2Lng(o, n, t);
  }
  static int json2Dbl(picojson::object& o, const char* n, double* t) {
    return CJsonReader::json2Dbl(o, n, t);
  }
  static int json2Str(picojson::object& o, const char* n, std::string* t) {
    return CJsonReader::json2Str(o, n, t);
  }
  static std::string json2Str(picojson::object& o, const char* n) {
    return CJsonReader::json2Str(o, n);
  }
  static int json2Time(picojson::object& o, const char* n, long* t) {
    return CJsonReader::json2Time(o, n, t);
  }
  static int json2Val(JSON_VAL_TYPE type, picojson::object& o, const char* path, void* t) {
    return CJsonReader::json2Val(type, o, path, t);
  }

 protected:
  // The JSON member name that a broker's member-name map (one element per field) gives for a
  // field; empty without a map or element.
  static std::string memberName(CTag* names, const char* field) {
    return names != nullptr ? names->getValueByNames(field, "") : std::string();
  }

  // Sets the fields from the record's own JSON text, reading every member before it changes a
  // field; throws std::runtime_error for a missing or mistyped member. -1 in the base, which
  // has no such text.
  virtual int readJson(picojson::object& obj);

 private:
  // Holders of the record; changed only by atomic increments and decrements.
  std::atomic<int64_t> m_nRefCount;
  // Slot index; guarded by the store's lock of the container holding the record.
  int m_nPos;
};

// Writes the record's dump and a line end; returns the stream.
std::ostream& operator<<(std::ostream& os, const CTblBase& rec);
// Logs the record's dump as out(CLogger&) does; returns the logger.
CLogger& operator<<(CLogger& logger, const CTblBase& rec);

#endif  // QUILLMAR_CORE_RECORDS_TBL_BASE_H_
