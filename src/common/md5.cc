// The 64-bit-word digest procedure. The step structure is RFC 1321's; only the word width
// differs, and every bit above bit 31 is kept on purpose.
#include "common/md5.h"

#include <cstdio>
#include <cstring>

// The digest values below assume a 64-bit unsigned long: sums and shifts keep carries above bit
// 31, so the same input on a platform with 32-bit longs gives different digests.
static_assert(sizeof(unsigned long) == 8, "the digest is defined on 64-bit words");

namespace {

// Shift amounts of the four rounds.
constexpr int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// Source of padding bytes: only the first byte is set and the rest are zero by aggregate
// initialization; MD5Final never takes more than 64 bytes of it (index 56 gives 120 - 56 = 64).
const unsigned char kPadding[64] = {0x80};

inline unsigned long F(unsigned long x, unsigned long y, unsigned long z) { return (x & y) | (~x & z); }
inline unsigned long G(unsigned long x, unsigned long y, unsigned long z) { return (x & z) | (y & ~z); }
inline unsigned long H(unsigned long x, unsigned long y, unsigned long z) { return x ^ y ^ z; }
inline unsigned long I(unsigned long x, unsigned long y, unsigned long z) { return y ^ (x | ~z); }

// The 32-bit rotation formula applied to a 64-bit value: high bits of `x` take part.
inline unsigned long Rotate(unsigned long x, int n) { return (x << n) | (x >> (32 - n)); }

inline void FF(unsigned long& a, unsigned long b, unsigned long c, unsigned long d,
               unsigned long x, int s, unsigned long ac) {
  // Each step adds into the 64-bit a without reducing it, then rotates and adds b; the four step
  // helpers differ only in their round function.
  a += F(b, c, d) + x + ac;
  a = Rotate(a, s) + b;
}
inline void GG(unsigned long& a, unsigned long b, unsigned long c, unsigned long d,
               unsigned long x, int s, unsigned long ac) {
  a += G(b, c, d) + x + ac;
  a = Rotate(a, s) + b;
}
inline void HH(unsigned long& a, unsigned long b, unsigned long c, unsigned long d,
               unsigned long x, int s, unsigned long ac) {
  a += H(b, c, d) + x + ac;
  a = Rotate(a, s) + b;
}
inline void II(unsigned long& a, unsigned long b, unsigned long c, unsigned long d,
               unsigned long x, int s, unsigned long ac) {
  a += I(b, c, d) + x + ac;
  a = Rotate(a, s) + b;
}

// Writes the low 32 bits of each word, little-endian.
void Encode(unsigned char* output, const unsigned long* input, unsigned int length) {
  // Each word gives four bytes, so length is a byte count that should be a multiple of 4; bits 32
  // to 63 of a word never reach the output bytes.
  for (unsigned int i = 0, j = 0; j < length; i++, j += 4) {
    output[j] = static_cast<unsigned char>(input[i] & 0xff);
    output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
  }
}

// Reads little-endian 32-bit values into 64-bit words.
void Decode(unsigned long* output, const unsigned char* input, unsigned int length) {
  for (unsigned int i = 0, j = 0; j < length; i++, j += 4) {
    // Each word gets four bytes, low byte first, so its upper 32 bits start at zero; a length of
    // 64 fills 16 words.
    output[i] = static_cast<unsigned long>(input[j]) |
                (static_cast<unsigned long>(input[j + 1]) << 8) |
                (static_cast<unsigned long>(input[j + 2]) << 16) |
                (static_cast<unsigned long>(input[j + 3]) << 24);
  }
}

}  // namespace

// Processes one 64-byte block into `state`.
static void MD5Transform(unsigned long state[4], const unsigned char block[64]) {
  unsigned long a = state[0], b = state[1], c = state[2], d = state[3], x[16];
  Decode(x, block, 64);

  // Round one takes the message words in order 0 to 15; the later rounds take them in the fixed
  // orders written out below, rotating the roles of a, b, c and d between steps.
  FF(a, b, c, d, x[0], S11, 0xd76aa478);
  FF(d, a, b, c, x[1], S12, 0xe8c7b756);
  FF(c, d, a, b, x[2], S13, 0x242070db);
  FF(b, c, d, a, x[3], S14, 0xc1bdceee);
  FF(a, b, c, d, x[4], S11, 0xf57c0faf);
  FF(d, a, b, c, x[5], S12, 0x4787c62a);
  FF(c, d, a, b, x[6], S13, 0xa8304613);
  FF(b, c, d, a, x[7], S14, 0xfd469501);
  FF(a, b, c, d, x[8], S11, 0x698098d8);
  FF(d, a, b, c, x[9], S12, 0x8b44f7af);
  FF(c, d, a, b, x[10], S13, 0xffff5bb1);
  FF(b, c, d, a, x[11], S14, 0x895cd7be);
  FF(a, b, c, d, x[12], S11, 0x6b901122);
  FF(d, a, b, c, x[13], S12, 0xfd987193);
  FF(c, d, a, b, x[14], S13, 0xa679438e);
  FF(b, c, d, a, x[15], S14, 0x49b40821);

  GG(a, b, c, d, x[1], S21, 0xf61e2562);
  GG(d, a, b, c, x[6], S22, 0xc040b340);
  GG(c, d, a, b, x[11], S23, 0x265e5a51);
  GG(b, c, d, a, x[0], S24, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], S21, 0xd62f105d);
  GG(d, a, b, c, x[10], S22, 0x02441453);
  GG(c, d, a, b, x[15], S23, 0xd8a1e681);
  GG(b, c, d, a, x[4], S24, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], S21, 0x21e1cde6);
  GG(d, a, b, c, x[14], S22, 0xc33707d6);
  GG(c, d, a, b, x[3], S23, 0xf4d50d87);
  GG(b, c, d, a, x[8], S24, 0x455a14ed);
  GG(a, b, c, d, x[13], S21, 0xa9e3e905);
  GG(d, a, b, c, x[2], S22, 0xfcefa3f8);
  GG(c, d, a, b, x[7], S23, 0x676f02d9);
  GG(b, c, d, a, x[12], S24, 0x8d2a4c8a);

  HH(a, b, c, d, x[5], S31, 0xfffa3942);
  HH(d, a, b, c, x[8], S32, 0x8771f681);
  HH(c, d, a, b, x[11], S33, 0x6d9d6122);
  HH(b, c, d, a, x[14], S34, 0xfde5380c);
  HH(a, b, c, d, x[1], S31, 0xa4beea44);
  HH(d, a, b, c, x[4], S32, 0x4bdecfa9);
  HH(c, d, a, b, x[7], S33, 0xf6bb4b60);
  HH(b, c, d, a, x[10], S34, 0xbebfbc70);
  HH(a, b, c, d, x[13], S31, 0x289b7ec6);
  HH(d, a, b, c, x[0], S32, 0xeaa127fa);
  HH(c, d, a, b, x[3], S33, 0xd4ef3085);
  HH(b, c, d, a, x[6], S34, 0x04881d05);
  HH(a, b, c, d, x[9], S31, 0xd9d4d039);
  HH(d, a, b, c, x[12], S32, 0xe6db99e5);
  HH(c, d, a, b, x[15], S33, 0x1fa27cf8);
  HH(b, c, d, a, x[2], S34, 0xc4ac5665);

  II(a, b, c, d, x[0], S41, 0xf4292244);
  II(d, a, b, c, x[7], S42, 0x432aff97);
  II(c, d, a, b, x[14], S43, 0xab9423a7);
  II(b, c, d, a, x[5], S44, 0xfc93a039);
  II(a, b, c, d, x[12], S41, 0x655b59c3);
  II(d, a, b, c, x[3], S42, 0x8f0ccc92);
  II(c, d, a, b, x[10], S43, 0xffeff47d);
  II(b, c, d, a, x[1], S44, 0x85845dd1);
  II(a, b, c, d, x[8], S41, 0x6fa87e4f);
  II(d, a, b, c, x[15], S42, 0xfe2ce6e0);
  II(c, d, a, b, x[6], S43, 0xa3014314);
  II(b, c, d, a, x[13], S44, 0x4e0811a1);
  II(a, b, c, d, x[4], S41, 0xf7537e82);
  II(d, a, b, c, x[11], S42, 0xbd3af235);
  II(c, d, a, b, x[2], S43, 0x2ad7d2bb);
  II(b, c, d, a, x[9], S44, 0xeb86d391);

  // Adding this block's result to the running state chains the blocks: the next block starts from
  // these sums, high bits included.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  // Clears the decoded message words from the stack before returning.
  std::memset(x, 0, sizeof(x));
}

CMD5::CMD5() { std::memset(m_data, 0, sizeof(m_data)); }

CMD5::CMD5(const unsigned long* data) { std::memcpy(m_data, data, sizeof(m_data)); }

void CMD5::getMD5(const unsigned char* data, int length) {
  MD5_CONTEXT context;
  MD5Init(&context);
  // A length of 0 or below skips the update, giving the digest of empty input; the cast runs only
  // for positive lengths.
  if (length > 0) MD5Update(&context, data, static_cast<unsigned int>(length));
  MD5Final(m_data, &context);
}

void CMD5::MD5Init(MD5_CONTEXT* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void CMD5::MD5Update(MD5_CONTEXT* context, const unsigned char* data, unsigned int length) {
  // Bytes already buffered, taken from the bit count: a count[0] of 800 bits is 100 bytes, and 100
  // mod 64 leaves 36 bytes waiting.
  unsigned int index = static_cast<unsigned int>((context->count[0] >> 3) & 0x3f);
  unsigned long bits = static_cast<unsigned long>(length) << 3;
  context->count[0] += bits;
  // count[0] has wrapped when the new sum is below what was added; the carry goes to count[1].
  if (context->count[0] < bits) context->count[1]++;
  context->count[1] += static_cast<unsigned long>(length) >> 29;

  unsigned int part = 64 - index;
  unsigned int i = 0;
  // Worked case with index 36 and length 100: part = 28 fills the buffer for one transform; then i
  // = 28, and bytes 28 to 91 are processed directly from data, leaving i = 92; the last 8 bytes go
  // to buffer[0].
  if (length >= part) {
    std::memcpy(&context->buffer[index], data, part);
    MD5Transform(context->state, context->buffer);
    for (i = part; i + 63 < length; i += 64) MD5Transform(context->state, &data[i]);
    index = 0;
  }
  // Bytes short of a whole block wait in the buffer; when length is below part, all of it is
  // appended at index.
  if (length > i) std::memcpy(&context->buffer[index], &data[i], length - i);
}

void CMD5::MD5Final(unsigned char digest[16], MD5_CONTEXT* context) {
  unsigned char bits[8];
  // The length is encoded before padding because the padding updates change count; only the low 32
  // bits of count[0], then of count[1], go into these 8 bytes.
  Encode(bits, context->count, 8);
  unsigned int index = static_cast<unsigned int>((context->count[0] >> 3) & 0x3f);
  // Padding brings the buffered bytes to 56 mod 64 so that the 8 length bytes end a block: index
  // 20 pads 36, and index 60 pads 60, reaching 120, then 128 with the length.
  unsigned int pad = (index < 56) ? (56 - index) : (120 - index);
  MD5Update(context, kPadding, pad);
  MD5Update(context, bits, 8);
  Encode(digest, context->state, 16);
  // The context is zeroed so no input remains in it; MD5Init must run again before it is reused.
  std::memset(context, 0, sizeof(*context));
}

CMD5 CMD5::operator+(CMD5 other) const {
  CMD5 sum;
  // Byte-wise exclusive or makes the sum order-free: a + b equals b + a, and a digest added to
  // itself gives 16 zero bytes.
  for (int i = 0; i < 16; i++) sum.m_data[i] = m_data[i] ^ other.m_data[i];
  return sum;
}

bool CMD5::operator==(CMD5 other) const {
  return std::memcmp(m_data, other.m_data, sizeof(m_data)) == 0;
}

std::string CMD5::toString() const {
  char text[33];
  // A size of 3 leaves room for two digits and the terminator; the last call writes text[32],
  // which the string constructor leaves out.
  for (int i = 0; i < 16; i++) std::snprintf(&text[i * 2], 3, "%02x", m_data[i]);
  return std::string(text, 32);
}
