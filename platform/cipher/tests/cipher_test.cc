// The cipher library's entry points and the quillmar-cipher tool.
#include "cipher.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text is copied because CryptoBuf holds a non-const pointer, and empty text is passed as null
// data with length 0. The sealed bytes are copied out before freePtr wipes them.
std::string encipher(const std::string& key, const std::string& plain) {
  std::string copy = plain;
  CryptoBuf in = {copy.empty() ? nullptr : &copy[0], static_cast<int32_t>(copy.size())};
  CryptoBuf out = {nullptr, 0};
  EXPECT_EQ(1, _encrypt(key.c_str(), &in, &out));
  std::string result(out.data, out.len);
  freePtr(out.data, out.len);
  return result;
}

// Deciphers data; false when the library refuses it.
bool decipher(const std::string& key, std::string data, std::string* plain) {
  CryptoBuf in = {data.empty() ? nullptr : &data[0], static_cast<int32_t>(data.size())};
  CryptoBuf out = {nullptr, 0};
  if (_decrypt(key.c_str(), &in, &out) != 1) return false;
  // _decrypt puts a NUL one past the plain bytes; this reads it.
  EXPECT_EQ('\0', out.data[out.len]);
  plain->assign(out.data, out.len);
  freePtr(out.data, out.len);
  return true;
}

// This mirrors the library's layout: 4 + 1 + 4 + 16 + 12 = 37.
const int kHeaderLen = 37;
const int kTagLen = 16;

// A low work factor keeps the many key derivations of these tests fast.
void useFastWorkFactor() { setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1); }

// This reads the big-endian round count from offsets 5 to 8, as getU32 does.
uint32_t storedIterations(const std::string& sealed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(sealed.data()) + 5;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Each test runs with the fast setting, and the setting is removed afterwards so later code sees
// the default.
class CipherLibrary : public ::testing::Test {
 protected:
  void SetUp() override { useFastWorkFactor(); }
  void TearDown() override { unsetenv("QUILLMAR_CIPHER_ITERATIONS"); }
};

TEST_F(CipherLibrary, RoundTrip) {
  // The cases are empty text (header and tag only), one byte, a short text, 70000 bytes, and an
  // embedded zero byte, which survives because lengths are explicit.
  const std::string plains[] = {"", "x", "<config><mst path=\"./\"/></config>", std::string(70000, 'q'),
                                std::string("nul\0inside", 10)};
  for (const std::string& plain : plains) {
    std::string sealed = encipher("derivedBrennic.ini", plain);
    // The size is the plain length plus 53, so "x" gives 54.
    ASSERT_EQ(plain.size() + kHeaderLen + kTagLen, sealed.size());
    EXPECT_EQ(0, sealed.compare(0, 4, "QMCF"));
    std::string back;
    ASSERT_TRUE(decipher("derivedBrennic.ini", sealed, &back));
    EXPECT_EQ(plain, back);
  }
}

TEST_F(CipherLibrary, WorkFactorIsStoredInTheFile) {
  struct Row {
    const char* setting;
    uint32_t stored;
  } rows[] = {
      {nullptr, 100000}, {"2000", 2000}, {"999", 100000}, {"5000001", 100000}, {"12x", 100000},
  };
  for (const Row& row : rows) {
    if (row.setting == nullptr) {
      unsetenv("QUILLMAR_CIPHER_ITERATIONS");
    } else {
      setenv("QUILLMAR_CIPHER_ITERATIONS", row.setting, 1);
    }
    std::string sealed = encipher("k", "text");
    EXPECT_EQ(row.stored, storedIterations(sealed)) << (row.setting ? row.setting : "unset");
    // Deciphering follows the file, whatever the setting is now.
    useFastWorkFactor();
    std::string plain;
    EXPECT_TRUE(decipher("k", sealed, &plain));
    EXPECT_EQ("text", plain);
  }
}

TEST_F(CipherLibrary, FreshSaltAndNonceEachTime) {
  // The same key and text give different files because salt and nonce are random on each call.
  EXPECT_NE(encipher("k", "same text"), encipher("k", "same text"));
}

TEST_F(CipherLibrary, WrongKeyFails) {
  std::string sealed = encipher("derivedrate.xml", "<rate/>");
  std::string plain;
  // The wrong keys are one character short, one with a trailing space, one with a capital letter,
  // and an unrelated one. Each derives a different key, so the tag check fails.
  const char* wrong[] = {"derivedrate.xm", "derivedrate.xml ", "Derivedrate.xml", "x"};
  for (const char* key : wrong) {
    EXPECT_FALSE(decipher(key, sealed, &plain)) << key;
  }
}

TEST_F(CipherLibrary, ChangedByteFails) {
  std::string sealed = encipher("k", "some configuration text");
  std::string plain;
  // One byte in each part: magic, version, iterations, salt, nonce, cipher text, tag.
  const size_t positions[] = {0, 4, 8, 9, 24, 25, 36, 37, 50, sealed.size() - kTagLen, sealed.size() - 1};
  for (size_t pos : positions) {
    std::string damaged = sealed;
    damaged[pos] ^= 0x01;
    EXPECT_FALSE(decipher("k", damaged, &plain)) << "byte " << pos;
  }
}

TEST_F(CipherLibrary, TruncatedOrExtendedFails) {
  std::string sealed = encipher("k", "some configuration text");
  std::string plain;
  // Lengths 0, 4 and 37 fall below the 53-byte minimum, and 52 is one short of it. Dropping or
  // adding one byte moves where the tag is read, so the tag check fails.
  size_t lengths[] = {0, 4, kHeaderLen, kHeaderLen + kTagLen - 1, sealed.size() - 1};
  for (size_t len : lengths) {
    EXPECT_FALSE(decipher("k", sealed.substr(0, len), &plain)) << len;
  }
  EXPECT_FALSE(decipher("k", sealed + "x", &plain));
}

// The cases are a null or empty key, null buffers, a negative length, and null data with a
// positive length. out.data stays null because no buffer is handed out, and freePtr must accept
// null.
TEST_F(CipherLibrary, RefusesBadArguments) {
  char data[] = "abc";
  CryptoBuf in = {data, 3};
  CryptoBuf out = {nullptr, 0};
  EXPECT_EQ(0, _encrypt(nullptr, &in, &out));
  EXPECT_EQ(0, _encrypt("", &in, &out));
  EXPECT_EQ(0, _encrypt("k", nullptr, &out));
  EXPECT_EQ(0, _encrypt("k", &in, nullptr));
  CryptoBuf negative = {data, -1};
  EXPECT_EQ(0, _encrypt("k", &negative, &out));
  EXPECT_EQ(0, _decrypt("k", &negative, &out));
  CryptoBuf missing = {nullptr, 3};
  EXPECT_EQ(0, _decrypt("k", &missing, &out));
  EXPECT_EQ(nullptr, out.data);
  freePtr(nullptr, 0);
}

// The tool, run as a separate program in a temporary folder.
class CipherTool : public ::testing::Test {
 protected:
  void SetUp() override {
    useFastWorkFactor();
    // mkdtemp replaces the XXXXXX and creates the folder, so each test gets its own.
    char tmpl[] = "/tmp/quillmar-cipher-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    unsetenv("QUILLMAR_CIPHER_ITERATIONS");
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& data) const {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool runs.
    std::ofstream(path(name), std::ios::binary) << data;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs the tool with the arguments under the usual umask; the exit code.
  int tool(const std::string& args) const {
    // cd lets relative names resolve in the folder. With umask 022, an output of 0600 must come
    // from the tool itself.
    std::string cmd = std::string("cd '") + dir_ + "' && umask 022 && '" + QUILLMAR_BINARY_DIR +
                      "/bin/quillmar-cipher' " + args + " 2>/dev/null";
    int rc = system(cmd.c_str());
    // This gives -1 when the shell did not exit normally, for example when killed by a signal.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string dir_;
};

TEST_F(CipherTool, EnciphersUnderKeyAndFileName) {
  write("derived.key", "s3cret\n");
  write("plain.ini", "<config/>");
  ASSERT_EQ(0, tool("encrypt --key-file derived.key plain.ini Brennic.ini"));
  std::string plain;
  // The key text is the key file's content without its line end, followed by the output's base
  // name.
  ASSERT_TRUE(decipher("s3cretBrennic.ini", read("Brennic.ini"), &plain));
  EXPECT_EQ("<config/>", plain);

  ASSERT_EQ(0, tool("decrypt --key-file derived.key Brennic.ini back.ini"));
  EXPECT_EQ("<config/>", read("back.ini"));

  // Renamed, the file no longer deciphers under its new name; --name gives the old one.
  ASSERT_EQ(0, rename(path("Brennic.ini").c_str(), path("other.ini").c_str()));
  // Deciphering takes the input's base name, "other.ini", by default, which derives a different
  // key.
  EXPECT_EQ(1, tool("decrypt --key-file derived.key other.ini back2.ini"));
  EXPECT_EQ(0, tool("decrypt --key-file derived.key --name Brennic.ini other.ini back2.ini"));
  EXPECT_EQ("<config/>", read("back2.ini"));
}

TEST_F(CipherTool, MakesKeyFile) {
  // "Ab" is the bytes 65 and 98: pool 065098, groups 06|3 50|3, tail 98, count 002.
  write("derived.key", "Ab\n");
  write("start.key", "start-up\n");
  ASSERT_EQ(0, tool("makekey --derived-key-file derived.key --start-key-file start.key nsgio"));
  std::string plain;
  ASSERT_TRUE(decipher("start-upnsgio", read("nsgio"), &plain));
  EXPECT_EQ("06350398002", plain);

  write("derived.hex", "ff0a41\n");
  ASSERT_EQ(0, tool("makekey --derived-key-file derived.hex --hex --start-key-file start.key nsgio"));
  ASSERT_TRUE(decipher("start-upnsgio", read("nsgio"), &plain));
  // 255, 10, 65: pool 255010065, groups 25|3 50|3 10|3, tail 065, count 003.
  EXPECT_EQ("253503103065003", plain);
}

TEST_F(CipherTool, RefusesUnusableKeysAndArguments) {
  // "410042" decodes to 'A', a zero byte, 'B'. "414" has an odd number of digits, and empty.key is
  // empty once its line end is dropped.
  write("zero.hex", "410042\n");
  write("odd.hex", "414\n");
  write("empty.key", "\n");
  write("good.key", "k\n");
  write("plain.txt", "text");
  struct Row {
    const char* args;
    int rc;
  } rows[] = {
      {"encrypt --key-file zero.hex --hex plain.txt out", 1},
      {"makekey --derived-key-file zero.hex --hex --start-key-file good.key nsgio", 1},
      {"encrypt --key-file odd.hex --hex plain.txt out", 1},
      {"encrypt --key-file empty.key plain.txt out", 1},
      {"encrypt --key-file missing.key plain.txt out", 1},
      {"encrypt --key-file good.key missing.txt out", 1},
      {"decrypt --key-file good.key plain.txt out", 1},
      {"encrypt plain.txt out", 2},
      {"encrypt --key-file good.key plain.txt", 2},
      {"makekey --derived-key-file good.key nsgio", 2},
      {"shred --key-file good.key plain.txt out", 2},
      {"encrypt --bogus --key-file good.key plain.txt out", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.rc, tool(row.args)) << row.args;
  }
  // A missing file reads as empty, so these checks hold only if no failed run wrote out or nsgio.
  EXPECT_EQ("", read("out"));
  EXPECT_EQ("", read("nsgio"));
}

// Every file the tool writes is 0600 under the usual umask, also where it replaces a file that
// was readable by others, and nothing is left beside it.
TEST_F(CipherTool, OutputFilesAreOwnerOnly) {
  write("derived.key", "s3cret\n");
  write("start.key", "start-up\n");
  write("plain.ini", "<config><db password=\"pw\"/></config>");
  write("back.ini", "an older deciphered copy");
  // back.ini starts as 0644, so the decrypt run must replace it with an owner-only file.
  ASSERT_EQ(0, chmod(path("back.ini").c_str(), 0644));
  const char* const runs[][2] = {
      {"encrypt --key-file derived.key plain.ini Brennic.ini", "Brennic.ini"},
      {"decrypt --key-file derived.key Brennic.ini back.ini", "back.ini"},
      {"makekey --derived-key-file derived.key --start-key-file start.key nsgio", "nsgio"},
  };
  for (const auto& run : runs) {
    ASSERT_EQ(0, tool(run[0])) << run[0];
    struct stat st;
    ASSERT_EQ(0, stat(path(run[1]).c_str(), &st)) << run[1];
    EXPECT_EQ(0600u, st.st_mode & 0777) << run[1];
  }
  EXPECT_EQ("<config><db password=\"pw\"/></config>", read("back.ini"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  // The six files are derived.key, start.key, plain.ini, Brennic.ini, back.ini and nsgio; a
  // leftover temporary file would raise the count.
  EXPECT_EQ(6u, files);  // the three inputs, the three outputs
}

// An input the cipher's 32-bit length cannot hold is refused, not cut to its low bits (4 GiB
// and 10 bytes once enciphered 10 bytes and succeeded). Sparse files keep this cheap.
TEST_F(CipherTool, RefusesInputsPastTheCipherSize) {
  write("derived.key", "s3cret\n");
  // 2147483648 is one past the int32 maximum, and 4294967306 is 2^32 + 10, whose low 32 bits are
  // 10.
  const uintmax_t sizes[] = {2147483648u, 4294967306u};
  for (uintmax_t size : sizes) {
    write("big.bin", "");
    // resize_file extends the empty file sparsely, so no data is written.
    std::filesystem::resize_file(path("big.bin"), size);
    for (const char* command : {"encrypt", "decrypt"}) {
      EXPECT_EQ(1, tool(std::string(command) + " --key-file derived.key big.bin out"))
          << command << " " << size;
      // readAll refuses the input before writeAll runs, so no output file appears.
      EXPECT_FALSE(std::filesystem::exists(path("out"))) << command << " " << size;
    }
  }
}

TEST_F(CipherTool, ReadsKeyFromStandardInput) {
  write("plain.txt", "piped");
  // "-" reads the key from the pipe, and its line end is dropped. The name defaults to the output
  // "sealed", so the key text is "pksealed".
  std::string cmd = std::string("cd '") + dir_ + "' && printf 'pk\\n' | '" + QUILLMAR_BINARY_DIR +
                    "/bin/quillmar-cipher' encrypt --key-file - plain.txt sealed";
  ASSERT_EQ(0, system(cmd.c_str()));
  std::string plain;
  ASSERT_TRUE(decipher("pksealed", read("sealed"), &plain));
  EXPECT_EQ("piped", plain);
}

}  // namespace
