// CMD5: the 16-byte digest under which stored titles and visited URLs are keyed.
// The procedure is RFC 1321 carried out on 64-bit words without reducing them to 32 bits
// between steps, so its values differ from standard MD5. Stored digests depend on exactly
// these values: do not replace it with a library MD5.
#ifndef QUILLMAR_COMMON_MD5_H_
#define QUILLMAR_COMMON_MD5_H_

#include <string>

// Working state of one digest computation.
struct MD5_CONTEXT {
  unsigned long state[4];     // a, b, c, d: 64-bit, high bits carried from block to block
  unsigned long count[2];     // message length in bits, low word first
  unsigned char buffer[64];   // input not yet processed
};

class CMD5 {
 public:
  // A digest of 16 zero bytes.
  CMD5();
  // A digest copied from the 16 bytes at `data`.
  explicit CMD5(const unsigned long* data);
  CMD5(const CMD5&) = default;
  CMD5& operator=(const CMD5&) = default;

  // Computes the digest of `length` (0 or more) bytes at `data` into this object.
  void getMD5(const unsigned char* data, int length);

  // Starts a computation: the RFC 1321 initial values, a length of 0.
  static void MD5Init(MD5_CONTEXT* context);
  // Adds `length` bytes; every completed 64-byte block is processed at once.
  static void MD5Update(MD5_CONTEXT* context, const unsigned char* data, unsigned int length);
  // Pads, processes the last block(s), writes the 16-byte digest and clears the context.
  static void MD5Final(unsigned char digest[16], MD5_CONTEXT* context);

  // The byte-wise exclusive or of the two digests.
  CMD5 operator+(CMD5 other) const;
  // True when the 16 digest bytes are equal.
  bool operator==(CMD5 other) const;

  // The digest as 32 lower-case hexadecimal digits, in byte order.
  std::string toString() const;

 private:
  // The digest bytes.
  unsigned char m_data[16];
};

#endif  // QUILLMAR_COMMON_MD5_H_
