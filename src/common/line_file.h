// A text file written in whole lines: lines are collected and written with write(2), and a
// write that fails part-way (a full disk, a file-size limit) is cut back to the last whole
// line, so the file never ends inside a line. Failures keep the system's errno.
#ifndef QUILLMAR_COMMON_LINE_FILE_H_
#define QUILLMAR_COMMON_LINE_FILE_H_

#include <sys/types.h>

#include <string>

class CLineFile {
 public:
  CLineFile();
  // Writes what is pending and closes.
  ~CLineFile();
  CLineFile(const CLineFile&) = delete;
  CLineFile& operator=(const CLineFile&) = delete;

  // Opens the path for writing at its end, created with mode 0666 less the umask; truncate
  // empties it first. An existing file that ends inside a line loses that torn line first.
  // 0, or -1 with errno set.
  int open(const std::string& path, bool truncate);
  bool isOpen() const { return m_nFd >= 0; }
  // Bytes of a torn last line that open cut off (0 when the file ended with a whole line).
  off_t getDroppedBytes() const { return m_nDropped; }

  // Adds the line and "\n"; writes when enough is pending. 0, or -1 with errno set.
  int writeLine(const std::string& line);
  // Writes what is pending. 0, or -1 with errno set and the file cut back to its last
  // whole line.
  int flush();
  // Writes what is pending and closes. 0, or -1 with errno set; closed either way.
  int close();

  // Cuts the file at the path back to its last "\n" (to nothing when it holds none): the bytes
  // cut, 0 when it ends with a whole line or is missing, -1 with errno set.
  static off_t dropTornTail(const std::string& path);

 private:
  // Cuts the open file back to its last "\n" at or before size: the new size, or -1.
  static off_t cutToLastLineEnd(int fd, off_t size);

  int m_nFd;
  // Bytes in the file: always at the end of a whole line.
  off_t m_nSize;
  off_t m_nDropped;
  std::string m_sPending;
};

#endif  // QUILLMAR_COMMON_LINE_FILE_H_
