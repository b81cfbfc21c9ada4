// One file path reached through a POSIX descriptor, a stdio stream, or both independently:
// line reads, whole-file reads, positioned reads and writes, whole-file writes and a copy.
// Buffers handed out through a char** are malloc'ed; the caller frees them.
#ifndef QUILLMAR_COMMON_ORVEL_FILE_H_
#define QUILLMAR_COMMON_ORVEL_FILE_H_

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>

class COrvelFile {
 public:
  // Size of the descriptor line reader's block; a line must fit in it with its newline.
  static constexpr int64_t kBlockSize = 65536;
  // x_readLine's result for a line longer than a block.
  static constexpr int64_t kLineTooLong = -2;

  COrvelFile();
  explicit COrvelFile(const char* path);
  // Closes what is open and frees the buffer.
  ~COrvelFile();

  COrvelFile(const COrvelFile&) = delete;
  COrvelFile& operator=(const COrvelFile&) = delete;

  // The path used by the next open.
  void setFileName(const char* path);
  const std::string& getFileName() const { return m_sFileName; }

  // --- Descriptor side ---

  // open() of the path; the descriptor, or -1.
  int x_open(int flags);
  int x_open(int flags, int mode);
  bool x_isOpen() const { return m_nFd != -1; }
  // 1 when no byte can be read at the current position, else 0.
  int x_eof();
  // Next line without its newline into a malloc'ed text; its length, -1 at the end or on a
  // read error, kLineTooLong for a line that does not fit in a block.
  int64_t x_readLine(char** line);
  // As above into a text whose storage is reused from line to line.
  int64_t x_readLine(std::string& line);
  // Positioned read (offset -1: current position); what read() returns, -1 without a
  // descriptor.
  int64_t x_read(char* buf, size_t len, long offset);
  // As above into a malloc'ed buffer of len bytes.
  int64_t x_read(char** buf, size_t len, long offset);
  // Whole file through a descriptor of its own; the size (data untouched when 0) or -1.
  int64_t x_readW(char** data);
  // Positioned write; what write() returns, -1 without a descriptor.
  int64_t x_write(const char* buf, size_t len, long offset);
  // Creates or truncates the path (mode 0600) and writes the bytes; the count or -1.
  int64_t x_writeW(const char* buf, size_t len);
  // Closes the descriptor and frees the buffer; what close() returns.
  int x_close();

  // --- Stream side ---

  // fopen() of the path with the mode; 0, or -1.
  int x_fopen(const char* mode);
  bool x_isfOpen() const { return m_pFile != nullptr; }
  // Next line without its newline into a malloc'ed text; its length, or -1 at the end.
  int64_t x_freadLine(char** line);
  // Positioned read into a malloc'ed buffer of len bytes; what fread() returns, or -1.
  int64_t x_fread(char** buf, size_t len, long offset);
  // Whole file through a stream of its own; the size (data untouched when 0) or -1.
  int64_t x_freadW(char** data);
  // Whole file into the object's buffer (NUL-terminated, read with getBuffer()); the stream
  // stays open until x_fclose. The size, or -1.
  int64_t x_freadW();
  // Positioned write, flushed; the count, or -1 without a stream or when the flush fails.
  int64_t x_fwrite(const char* buf, size_t len, long offset);
  // Creates or truncates the path and writes the bytes; the count or -1.
  int64_t x_fwriteW(const char* buf, size_t len);
  // fflush() of the stream; -1 without one.
  int x_fflush();
  // Closes the stream and frees the buffer; what fclose() returns, -1 without a stream.
  int x_fclose();

  // Copies a whole file; the count written or -1. The path becomes `to`.
  int x_copy(const char* from, const char* to);

  // The buffer filled by x_freadW() without argument; null when none.
  const char* getBuffer() const { return m_pBuffer; }

 private:
  void freeBuffer();
  // Finds the next line in the block buffer, reading blocks as needed: its start (valid until
  // the next read) and length, or a negative result as x_readLine gives it.
  int64_t nextLine(const char** start);

  std::string m_sFileName;
  FILE* m_pFile;
  int m_nFd;

  // Block buffer of x_readLine, or the whole-file buffer of x_freadW().
  char* m_pBuffer;
  int64_t m_nBufLen;    // valid bytes in the block
  int64_t m_nBufPos;    // where the next line starts; 0: read the next block first
  bool m_bLastBlock;    // the block is the file's last
};

#endif  // QUILLMAR_COMMON_ORVEL_FILE_H_
