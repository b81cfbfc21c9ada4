// The byte form of a queued write, as the write journal keeps it: a kind tag, then the job's
// fields one after another, numbers in little-endian order and texts with a length in front.
#ifndef QUILLMAR_CORE_STORE_JOB_BYTES_H_
#define QUILLMAR_CORE_STORE_JOB_BYTES_H_

#include <cstdint>
#include <string>
#include <vector>

class CTblTrade;
class CTblTsContext;

// The kinds of queued writes; the first byte of a job's form. Numbers are never reused.
enum class JobKind : uint8_t {
  kStatement = 1,
  kTransaction = 2,
  kRecord = 3,
  kTradeRow = 4,
  kContexts = 5,
};

// Builds a job's byte form.
class CJobBytesWriter {
 public:
  explicit CJobBytesWriter(JobKind kind);

  CJobBytesWriter(const CJobBytesWriter&) = delete;
  CJobBytesWriter& operator=(const CJobBytesWriter&) = delete;

  // Each appends one field.
  void putByte(uint8_t value);
  void putInt(int64_t value);
  void putDouble(double value);
  void putText(const std::string& text);
  void putTexts(const std::vector<std::string>& texts);
  // Every field of the trade, its login id included.
  void putTrade(const CTblTrade& trade);
  // Every field of the context, its indicator and login id included.
  void putContext(CTblTsContext& context);

  // The form built so far.
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// Reads a job's byte form back field by field. A read past the end or a length that does not
// fit leaves the reader failed: every later read gives an empty value and ok() is false.
class CJobBytesReader {
 public:
  // The bytes must outlive the reader.
  explicit CJobBytesReader(const std::string& bytes);

  CJobBytesReader(const CJobBytesReader&) = delete;
  CJobBytesReader& operator=(const CJobBytesReader&) = delete;

  // The kind tag at the front.
  JobKind kind() const { return m_kind; }
  uint8_t getByte();
  int64_t getInt();
  double getDouble();
  std::string getText();
  std::vector<std::string> getTexts();
  // A new trade, owned by the caller (release()).
  CTblTrade* getTrade();
  // A new context, owned by the caller (release()).
  CTblTsContext* getContext();
  // True while every read fitted; done() also asks that nothing is left over.
  bool ok() const { return m_ok; }
  bool done() const { return m_ok && m_at == m_bytes.size(); }

 private:
  // The next count bytes, or null (and failed) when fewer are left.
  const char* take(size_t count);

  const std::string& m_bytes;
  size_t m_at;
  bool m_ok;
  JobKind m_kind;
};

#endif  // QUILLMAR_CORE_STORE_JOB_BYTES_H_
