// Tests of COrvelFile: line readers at block edges, whole-file reads, positioned and
// whole-file writes and the copy, on real files.
#include "common/orvel_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class OrvelFileTest : public ::testing::Test {
 protected:
  // The file is opened in binary mode so the bytes stay exactly as given. Each call overwrites the
  // file and returns its path.
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Every line x_readLine gives, and its final result; the overload into a reused text gives
  // the same lines and the same end, read alongside.
  static std::vector<std::string> fdLines(const std::string& path, int64_t* last) {
    // f uses the allocating reader and g the std::string reader. Both are opened on the same file
    // and read in step, so each line can be compared as it arrives.
    COrvelFile f(path.c_str());
    COrvelFile g(path.c_str());
    EXPECT_NE(-1, f.x_open(O_RDONLY));
    EXPECT_NE(-1, g.x_open(O_RDONLY));
    std::vector<std::string> lines;
    // reused starts with some text, which shows that a read replaces the string rather than adding
    // to it, and that the end leaves it untouched.
    std::string reused = "left from before";
    for (;;) {
      char* line = nullptr;
      const int64_t n = f.x_readLine(&line);
      const std::string before = reused;
      EXPECT_EQ(n, g.x_readLine(reused));
      if (n < 0) {
        EXPECT_EQ(nullptr, line);
        EXPECT_EQ(before, reused) << "untouched at the end";
        *last = n;
        return lines;
      }
      // n is the line's length without its newline. The buffer is NUL-terminated at n and must be
      // released with free.
      lines.emplace_back(line, static_cast<size_t>(n));
      EXPECT_EQ(lines.back(), reused);
      EXPECT_EQ('\0', line[n]);
      std::free(line);
    }
  }

  static std::vector<std::string> streamLines(const std::string& path) {
    COrvelFile f(path.c_str());
    EXPECT_EQ(0, f.x_fopen("rb"));
    std::vector<std::string> lines;
    char* line = nullptr;
    // The stream reader ends at its first negative result and leaves line null.
    for (int64_t n; (n = f.x_freadLine(&line)) >= 0;) {
      lines.emplace_back(line, static_cast<size_t>(n));
      std::free(line);
    }
    EXPECT_EQ(nullptr, line);
    return lines;
  }

  ScratchDir dir_{"orvel_file"};
};

TEST_F(OrvelFileTest, BothLineReadersSplitAlike) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  // A final newline adds no empty line. '\r' and an embedded NUL are kept, because the length is
  // returned. The 1024 and 2047 lengths cross the stream reader's buffer steps.
  const Case cases[] = {
      {"empty", "", {}},
      {"blank middle line", "a\n\nb", {"a", "", "b"}},
      {"final newline", "a\nb\n", {"a", "b"}},
      {"only newline", "\n", {""}},
      {"binary bytes", std::string("x\0y\r\n", 5), {std::string("x\0y\r", 4)}},
      {"stream buffer steps", std::string(1024, 's') + "\n" + std::string(2047, 't'),
       {std::string(1024, 's'), std::string(2047, 't')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("lines", c.content);
    int64_t last = 0;
    EXPECT_EQ(c.lines, fdLines(path, &last));
    EXPECT_EQ(-1, last);
    EXPECT_EQ(c.lines, streamLines(path));
  }
}

TEST_F(OrvelFileTest, DescriptorLinesAcrossTheBlockBoundary) {
  const int64_t block = COrvelFile::kBlockSize;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 30000; ++i) many.push_back("line " + std::to_string(i));
  // With block-6 'a' characters and a newline, the 'b' line starts five bytes before the boundary
  // and crosses it. block-1 characters and a newline fill one block exactly. block-2 'd'
  // characters and two newlines put the empty line's newline on the block's last byte.
  const Case cases[] = {
      {"line crosses the boundary", {std::string(block - 6, 'a'), std::string(100, 'b'), "tail"}},
      {"line of block less one", {std::string(block - 1, 'c'), "next"}},
      {"newline is the block's last byte", {std::string(block - 2, 'd'), "", "e"}},
      {"many short lines over several blocks", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content;
    for (const std::string& l : c.lines) content += l + "\n";
    const std::string path = write("block", content);
    int64_t last = 0;
    EXPECT_EQ(c.lines, fdLines(path, &last));
    EXPECT_EQ(-1, last);
  }
}

TEST_F(OrvelFileTest, LineLongerThanABlockIsAnErrorNotALoop) {
  const int64_t block = COrvelFile::kBlockSize;
  const std::string path =
      write("long", "first\n" + std::string(block + 10, 'x') + "\nafter\n");
  COrvelFile f(path.c_str());
  ASSERT_NE(-1, f.x_open(O_RDONLY));
  char* line = nullptr;
  // "first" is 5 bytes. The next line has no newline within a block, so the reader reports
  // kLineTooLong with line null and keeps reporting it rather than skipping ahead.
  ASSERT_EQ(5, f.x_readLine(&line));
  std::free(line);
  EXPECT_EQ(COrvelFile::kLineTooLong, f.x_readLine(&line));
  EXPECT_EQ(nullptr, line);
  EXPECT_EQ(COrvelFile::kLineTooLong, f.x_readLine(&line)) << "the error repeats";

  // A line of exactly kBlockSize bytes before its newline is already too long, so a line can hold
  // at most kBlockSize-1 bytes.
  const std::string exact = write("exact", std::string(block, 'y') + "\n");
  int64_t last = 0;
  EXPECT_TRUE(fdLines(exact, &last).empty());
  EXPECT_EQ(COrvelFile::kLineTooLong, last);
}

TEST_F(OrvelFileTest, WholeFileReads) {
  // The sizes sit on and just past 1024 and 65536.
  for (size_t size : {size_t(1), size_t(1024), size_t(2048), size_t(65536), size_t(65537)}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    const std::string path = write("whole", content);
    COrvelFile f(path.c_str());

    char* data = nullptr;
    // x_readW opens and closes the file itself.
    ASSERT_EQ(static_cast<int64_t>(size), f.x_readW(&data));
    EXPECT_EQ(content, std::string(data, size));
    std::free(data);
    EXPECT_FALSE(f.x_isOpen());

    data = nullptr;
    ASSERT_EQ(static_cast<int64_t>(size), f.x_freadW(&data));
    EXPECT_EQ(content, std::string(data, size));
    std::free(data);
    EXPECT_FALSE(f.x_isfOpen());

    // Without an argument, the data stays in getBuffer as NUL-terminated text and the stream stays
    // open; x_fclose releases the buffer.
    ASSERT_EQ(static_cast<int64_t>(size), f.x_freadW());
    EXPECT_EQ(content, std::string(f.getBuffer()));
    EXPECT_TRUE(f.x_isfOpen());
    EXPECT_EQ(0, f.x_fclose());
    EXPECT_EQ(nullptr, f.getBuffer());
  }
}

TEST_F(OrvelFileTest, WholeFileReadsOfEmptyMissingAndUnreadableFiles) {
  COrvelFile empty(write("empty", "").c_str());
  char sentinel = 0;
  char* data = &sentinel;
  // An empty file returns 0 and leaves the caller's pointer as it was. The form without an
  // argument still gives a buffer holding just '\0'.
  EXPECT_EQ(0, empty.x_readW(&data));
  EXPECT_EQ(&sentinel, data);
  EXPECT_EQ(0, empty.x_freadW(&data));
  EXPECT_EQ(&sentinel, data);
  EXPECT_EQ(0, empty.x_freadW());
  ASSERT_NE(nullptr, empty.getBuffer());
  EXPECT_EQ('\0', empty.getBuffer()[0]);
  empty.x_fclose();

  COrvelFile missing(dir_.file("missing").c_str());
  EXPECT_EQ(-1, missing.x_readW(&data));
  EXPECT_EQ(-1, missing.x_freadW(&data));
  EXPECT_EQ(-1, missing.x_freadW());
  EXPECT_FALSE(missing.x_isfOpen());
  EXPECT_EQ(&sentinel, data);

  // A folder opens but cannot be read: a failure, not an empty file.
  COrvelFile folder(dir_.dir().c_str());
  EXPECT_EQ(-1, folder.x_readW(&data));
  EXPECT_EQ(-1, folder.x_freadW(&data));
  EXPECT_EQ(&sentinel, data);
}

TEST_F(OrvelFileTest, PositionedReadsAndWrites) {
  const std::string path = write("pos", "0123456789");
  COrvelFile f(path.c_str());
  char buf[16] = {};
  // Before x_open, reads and writes return -1.
  EXPECT_EQ(-1, f.x_read(buf, 4, 0));
  EXPECT_EQ(-1, f.x_write("x", 1, 0));
  ASSERT_NE(-1, f.x_open(O_RDWR));
  EXPECT_EQ(0, f.x_eof());
  EXPECT_EQ(3, f.x_read(buf, 3, 2));
  EXPECT_EQ("234", std::string(buf, 3));
  // An offset of -1 reads from the current position; after reading 3 bytes at offset 2, that is
  // "56".
  EXPECT_EQ(2, f.x_read(buf, 2, -1));
  EXPECT_EQ("56", std::string(buf, 2));
  // A seek that fails moves to the end.
  EXPECT_EQ(0, f.x_read(buf, 4, -2));
  EXPECT_EQ(1, f.x_eof());
  // The write at offset 0 changes the file to "AB23456789".
  EXPECT_EQ(2, f.x_write("AB", 2, 0));
  char* owned = nullptr;
  EXPECT_EQ(4, f.x_read(&owned, 4, 0));
  EXPECT_EQ("AB23", std::string(owned, 4));
  std::free(owned);
  EXPECT_EQ(0, f.x_close());
  EXPECT_FALSE(f.x_isOpen());

  EXPECT_EQ(-1, f.x_fwrite("x", 1, 0));
  EXPECT_EQ(-1, f.x_fread(&owned, 1, 0));
  EXPECT_EQ(-1, f.x_fflush());
  EXPECT_EQ(-1, f.x_fclose());
  ASSERT_EQ(0, f.x_fopen("r+b"));
  // Writing at 7 makes "AB23456xyz", so 5 bytes from 5 read back as "56xyz".
  EXPECT_EQ(3, f.x_fwrite("xyz", 3, 7));
  EXPECT_EQ(0, f.x_fflush());
  EXPECT_EQ(5, f.x_fread(&owned, 5, 5));
  EXPECT_EQ("56xyz", std::string(owned, 5));
  std::free(owned);
  EXPECT_EQ(0, f.x_fclose());
}

TEST_F(OrvelFileTest, WholeFileWritesAndCopy) {
  const std::string path = dir_.file("out");
  COrvelFile f(path.c_str());
  // The file is created with mode 0600 and truncated on each write, so the later 3-byte write
  // leaves exactly "abc".
  EXPECT_EQ(5, f.x_writeW("hello", 5));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(3, f.x_writeW("abc", 3));
  char* data = nullptr;
  ASSERT_EQ(3, f.x_readW(&data));
  EXPECT_EQ("abc", std::string(data, 3));
  std::free(data);
  EXPECT_EQ(4, f.x_fwriteW("wxyz", 4));

  const std::string copy = dir_.file("copy");
  COrvelFile c;
  // x_copy returns the bytes copied and takes the destination as its file name. It returns -1 for
  // a missing source or a folder that does not exist.
  EXPECT_EQ(4, c.x_copy(path.c_str(), copy.c_str()));
  EXPECT_EQ(copy, c.getFileName());
  data = nullptr;
  ASSERT_EQ(4, c.x_readW(&data));
  EXPECT_EQ("wxyz", std::string(data, 4));
  std::free(data);
  EXPECT_EQ(-1, c.x_copy(dir_.file("missing").c_str(), copy.c_str()));
  EXPECT_EQ(-1, c.x_copy(path.c_str(), dir_.file("no/such/dir").c_str()));

  COrvelFile bad(dir_.file("no/such/dir").c_str());
  EXPECT_EQ(-1, bad.x_writeW("a", 1));
  EXPECT_EQ(-1, bad.x_fwriteW("a", 1));
  EXPECT_EQ(-1, bad.x_open(O_RDONLY));
  EXPECT_EQ(-1, bad.x_fopen("rb"));
  EXPECT_FALSE(bad.x_isOpen());
  EXPECT_FALSE(bad.x_isfOpen());
  char* line = data;  // any non-null value: the readers reset it
  EXPECT_EQ(-1, bad.x_readLine(&line));
  EXPECT_EQ(nullptr, line);
  EXPECT_EQ(-1, bad.x_freadLine(&line));
}

}  // namespace
