// The write queue's journal: a local file of the account's own that holds every queued write
// from before its call returns until the database has it, so that a killed daemon's next start
// writes what the killed one acknowledged. Entries are appended (length, checksum, payload); a
// torn last entry, which no call returned from, is cut off; any other part the open cannot read
// is copied into a file beside the journal before anything cuts it. Written with write() only:
// a killed process keeps what the page cache holds; a power loss is not covered.
#ifndef QUILLMAR_CORE_STORE_WRITE_JOURNAL_H_
#define QUILLMAR_CORE_STORE_WRITE_JOURNAL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CWriteJournal {
 public:
  // One job an earlier run left unwritten: its number and its byte form.
  typedef std::pair<uint64_t, std::string> Entry;

  // Results of open.
  enum { OPENED = 0, FAILED = -1, HELD = -2 };

  // Nothing is opened yet.
  explicit CWriteJournal(const std::string& path);
  // Closes the file, which gives up its lock; the entries stay.
  ~CWriteJournal();

  CWriteJournal(const CWriteJournal&) = delete;
  CWriteJournal& operator=(const CWriteJournal&) = delete;

  // Makes the folder and the file (mode 0600) when missing, takes the file's exclusive lock and
  // reads what it holds: OPENED; HELD when another process holds the lock; FAILED when it
  // cannot be made, read or is not a journal, or a part it cannot read cannot be kept. *why
  // says what went wrong; after OPENED it is empty, or names the file, the offset and size of
  // the part it could not read (other than a torn last entry) and the file that part is kept in.
  int open(std::string* why);
  // The file's path.
  const std::string& path() const { return m_sPath; }
  // True once open succeeded.
  bool isOpen() const { return m_fd >= 0; }
  // The jobs an earlier run left unwritten, in their order; given once, then empty.
  std::vector<Entry> takePending();
  // The greatest job number the file held at open (0 for none).
  uint64_t lastNumber() const { return m_nLastNumber; }

  // Appends the job's form under its number: true when the file took all of it. A failed
  // append leaves no part of itself behind (or the next append cuts it off first); errno
  // tells why.
  bool append(uint64_t number, const std::string& bytes);
  // Notes every job up to the number as written; a failure only means a rerun at the start.
  void markDone(uint64_t number);
  // Empties the file: everything in it is written.
  void clear();
  // True while the file holds entries beyond its header.
  bool holdsEntries() const { return m_nSize > kHeaderSize; }

  // The journal of an account below the base directory (ending in "/"):
  // <base>journal/<account>.journal, characters other than letters, digits, '-', '_' and an
  // inner '.' written as %XX, so that no account id leaves the folder. A name past the
  // file-name limit keeps its head and ends in '~' and a digest of the whole, so that distinct
  // ids never share a file.
  static std::string pathFor(const std::string& baseDir, const std::string& accountId);
  // The CRC-32 (IEEE) of the bytes.
  static uint32_t checksum(const char* data, size_t size);

  // The file's first bytes.
  static const char kHeader[];
  static constexpr size_t kHeaderSize = 8;

 private:
  // Writes an entry of the type; false on failure.
  bool writeEntry(uint8_t type, uint64_t number, const std::string& bytes);
  // Reads the file's entries into m_pending; false when it is not a journal or a part it
  // cannot read cannot be kept. *why reports a kept part.
  bool readEntries(std::string* why);
  // Copies the bytes from the offset on into a new file beside the journal: false (with *why)
  // when that fails; else *why says where they are.
  bool keepDamaged(const std::string& bytes, size_t at, std::string* why);
  // Cuts the file back to m_nSize; false when that fails.
  bool cutBack();

  std::string m_sPath;
  int m_fd;
  uint64_t m_nSize;          // bytes of whole entries, header included
  bool m_bTorn;              // a failed append may have left bytes past m_nSize
  uint64_t m_nLastNumber;
  std::vector<Entry> m_pending;
};

#endif  // QUILLMAR_CORE_STORE_WRITE_JOURNAL_H_
