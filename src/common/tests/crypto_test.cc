// The run-time binding of the cipher library.
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

// Exercises CCrypto, which loads a cipher library from below a base directory. A round trip
// encrypts and decrypts under one key file name, and the wrong name fails. Closing unloads the
// library, after which decryption fails. A second test gives a base that holds no library, and a
// table checks which byte strings looksPlain accepts as unenciphered text. The first test sets the
// iteration count through an environment variable and clears it at the end.
const std::string kBuildBase = std::string(QUILLMAR_BINARY_DIR) + "/";

TEST(Crypto, LoadsFromBaseDirectoryAndRoundTrips) {
  // A low work factor keeps the key derivations fast.
  setenv("QUILLMAR_CIPHER_ITERATIONS", "1000", 1);
  CCrypto crypto;
  ASSERT_EQ(0, crypto.initCrypto(kBuildBase.c_str()));

  std::string plain = "<config><mst/></config>";
  int sealedLen = 0;
  char* sealed = crypto.Encrypt("keyBrennic.ini", &plain[0], static_cast<int>(plain.size()), sealedLen);
  ASSERT_NE(nullptr, sealed);
  // The sealed bytes are copied before freeData releases the buffer, because the Decrypt calls
  // below read from the copy.
  std::string copy(sealed, sealedLen);
  crypto.freeData(sealed, sealedLen);

  int outLen = -1;
  // outLen starts at -1 so that each call's effect on it can be seen.
  char* out = crypto.Decrypt("keyBrennic.ini", &copy[0], static_cast<int>(copy.size()), outLen);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(plain, std::string(out, outLen));
  crypto.freeData(out, outLen);

  outLen = -1;
  // A different key file name cannot open the data: Decrypt returns null and leaves outLen at its
  // -1.
  EXPECT_EQ(nullptr, crypto.Decrypt("keyOther.ini", &copy[0], static_cast<int>(copy.size()), outLen));
  EXPECT_EQ(-1, outLen);

  EXPECT_EQ(0, crypto.closeCrypto());
  // A second close reports -1 because nothing is loaded any more.
  EXPECT_EQ(-1, crypto.closeCrypto());
  // Unloaded, nothing can be deciphered.
  EXPECT_EQ(nullptr, crypto.Decrypt("keyBrennic.ini", &copy[0], static_cast<int>(copy.size()), outLen));
  unsetenv("QUILLMAR_CIPHER_ITERATIONS");
}

TEST(Crypto, MissingLibraryFailsToLoad) {
  CCrypto crypto;
  // Neither below this base nor on the loader's path.
  EXPECT_EQ(-1, crypto.initCrypto("/nonexistent/base/"));
  // After a failed load there is nothing to close, so this also gives -1.
  EXPECT_EQ(-1, crypto.closeCrypto());
  int outLen = 0;
  char data[] = "x";
  EXPECT_EQ(nullptr, crypto.Decrypt("k", data, 1, outLen));
}

// What tells a file left plain from an enciphered one.
TEST(Crypto, LooksPlain) {
  struct Case {
    const char* name;
    std::string bytes;
    bool plain;
  };
  // Valid UTF-8 and the whitespace controls CR, LF and tab pass. Empty input, NUL, other controls,
  // DEL, malformed UTF-8 and the cipher header do not.
  const Case cases[] = {
      {"script text", "x = 1;\r\n\ty = \"a\";\n", true},
      {"UTF-8 letters", "name = \"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\";", true},
      {"empty", "", false},
      {"NUL byte", std::string("ab\0cd", 5), false},
      {"control byte", "ab\x01", false},
      {"DEL", "ab\x7f", false},
      {"lone continuation byte", "ab\x80", false},
      {"lead byte cut at the end", "ab\xe2\x82", false},
      {"overlong lead byte", "\xc0\xaf", false},
      {"cipher header and salt", std::string("QMCF\x01\x9a\x10\xfe", 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.plain, CCrypto::looksPlain(c.bytes.data(), static_cast<int64_t>(c.bytes.size())));
  }
}

}  // namespace
