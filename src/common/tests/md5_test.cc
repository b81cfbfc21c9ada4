// The digest must keep giving the values stored digests were made with.
#include "common/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Hashes the bytes with getMD5 and returns toString's 32 hex digits.
std::string Digest(const std::string& input) {
  CMD5 md5;
  md5.getMD5(reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()));
  return md5.toString();
}

struct Reference {
  std::string input;
  const char* digest;
};

TEST(MD5Test, ReferenceValues) {
  // Lengths 55, 56, 63 and 64 put the padding into one or two final blocks.
  const Reference cases[] = {
      {"", "e4c23762ed2823a27e62a64b95c024e7"},
      {"abc", "7999dc75e8da648c6727e137c5b77803"},
      {"abcdefghijklmnopqrstuvwxyz", "98ef94f1f01ac7b91918c6747fdebd96"},
      {std::string(100, 'a'), "7324753e21e405daf20e8c86033b0d40"},
      {std::string(55, 'x'), "62c5a7ab97ed68cdd110f87af96674f3"},
      {std::string(56, 'x'), "92a9ffa1971a5d0919d00af56ac2c718"},
      {std::string(63, 'x'), "146c7bb31992b6bd2c42526e74a5f723"},
      {std::string(64, 'x'), "217d679015b30bf049e3073d75f17fd4"},
  };
  for (const Reference& c : cases) {
    // On a failure, the message names the input length, which tells the cases apart.
    EXPECT_EQ(Digest(c.input), c.digest) << "length " << c.input.size();
  }
}

TEST(MD5Test, StreamingInPiecesEqualsOneCall) {
  // Pieces that straddle block boundaries exercise the buffered tail of MD5Update.
  std::string input;
  for (int i = 0; i < 300; i++) input += static_cast<char>('a' + i % 26);
  MD5_CONTEXT context;
  CMD5::MD5Init(&context);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(input.data());
  // The pieces add up to 300 bytes. 1 + 62 stops one byte short of the first 64-byte block, and
  // the 3 that follow cross it.
  size_t pieces[] = {1, 62, 3, 64, 100, 70};
  size_t at = 0;
  for (size_t n : pieces) {
    CMD5::MD5Update(&context, data + at, static_cast<unsigned int>(n));
    at += n;
  }
  ASSERT_EQ(at, input.size());
  unsigned char digest[16];
  CMD5::MD5Final(digest, &context);

  unsigned long words[2];
  // This builds a CMD5 from the raw 16 digest bytes. It needs unsigned long to be 8 bytes, which
  // the static_assert checks.
  static_assert(sizeof(words) == 16, "two 64-bit words hold a digest");
  std::memcpy(words, digest, 16);
  EXPECT_EQ(CMD5(words).toString(), Digest(input));
}

TEST(MD5Test, DefaultCopyEqualityAndXor) {
  // A default CMD5 is all zeros.
  EXPECT_EQ(CMD5().toString(), std::string(32, '0'));

  CMD5 a, b, c;
  a.getMD5(reinterpret_cast<const unsigned char*>("abc"), 3);
  b.getMD5(reinterpret_cast<const unsigned char*>("abc"), 3);
  c.getMD5(reinterpret_cast<const unsigned char*>("abd"), 3);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(a == CMD5());

  // x xor x is zero; x xor zero is x.
  EXPECT_EQ((a + b).toString(), std::string(32, '0'));
  EXPECT_TRUE(a + CMD5() == a);

  // The digest is printed in the words' memory order. On a little-endian machine, the low byte
  // 0x00 comes first, so the output reads 00 through 0f.
  unsigned long words[2] = {0x0706050403020100UL, 0x0f0e0d0c0b0a0908UL};
  EXPECT_EQ(CMD5(words).toString(), "000102030405060708090a0b0c0d0e0f");
}

}  // namespace
