// The run-time binding of the cipher library.
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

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
  std::string copy(sealed, sealedLen);
  crypto.freeData(sealed, sealedLen);

  int outLen = -1;
  char* out = crypto.Decrypt("keyBrennic.ini", &copy[0], static_cast<int>(copy.size()), outLen);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(plain, std::string(out, outLen));
  crypto.freeData(out, outLen);

  outLen = -1;
  EXPECT_EQ(nullptr, crypto.Decrypt("keyOther.ini", &copy[0], static_cast<int>(copy.size()), outLen));
  EXPECT_EQ(-1, outLen);

  EXPECT_EQ(0, crypto.closeCrypto());
  EXPECT_EQ(-1, crypto.closeCrypto());
  // Unloaded, nothing can be deciphered.
  EXPECT_EQ(nullptr, crypto.Decrypt("keyBrennic.ini", &copy[0], static_cast<int>(copy.size()), outLen));
  unsetenv("QUILLMAR_CIPHER_ITERATIONS");
}

TEST(Crypto, MissingLibraryFailsToLoad) {
  CCrypto crypto;
  // Neither below this base nor on the loader's path.
  EXPECT_EQ(-1, crypto.initCrypto("/nonexistent/base/"));
  EXPECT_EQ(-1, crypto.closeCrypto());
  int outLen = 0;
  char data[] = "x";
  EXPECT_EQ(nullptr, crypto.Decrypt("k", data, 1, outLen));
}

}  // namespace
