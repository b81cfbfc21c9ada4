// The cipher library: AES-256-GCM over whole files with a per-file PBKDF2 key.
#include "cipher.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>


namespace {

// Every enciphered file starts with these four bytes and this version byte, and _decrypt refuses
// any input where either differs.
const unsigned char kMagic[4] = {'Q', 'M', 'C', 'F'};
const unsigned char kVersion = 1;
// The PBKDF2 round count for new files when the environment gives no usable setting.
const uint32_t kDefaultIterations = 100000;
// Bounds on a count, so a forged header cannot make a key derivation run for minutes.
const uint32_t kMinIterations = 1000;
const uint32_t kMaxIterations = 5000000;
const int kSaltLen = 16;
const int kNonceLen = 12;
const int kTagLen = 16;
const int kKeyLen = 32;
// 4 magic + 1 version + 4 count + 16 salt + 12 nonce = 37, so the salt sits at offset 9, the nonce
// at 25 and the cipher text at 37.
const int kHeaderLen = 4 + 1 + 4 + kSaltLen + kNonceLen;

// Big-endian, so 100000 (0x000186A0) becomes the bytes 00 01 86 A0; getU32 reads them back in the
// same order.
void putU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

uint32_t getU32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// The work factor for new files: QUILLMAR_CIPHER_ITERATIONS when it holds a count within the
// bounds, else the default. Deciphering always takes the count stored in the file.
uint32_t iterationsForNewFile() {
  const char* text = getenv("QUILLMAR_CIPHER_ITERATIONS");
  if (text == nullptr || text[0] == '\0') return kDefaultIterations;
  char* end = nullptr;
  // The end check turns "12x" into the default, and the bounds do the same for "999" and
  // "5000001"; any value that passes fits uint32_t.
  unsigned long value = strtoul(text, &end, 10);
  if (*end != '\0' || value < kMinIterations || value > kMaxIterations) return kDefaultIterations;
  return static_cast<uint32_t>(value);
}

// The key's length comes from strlen, so any bytes after a zero byte take no part; the cast to int
// holds because counts stay within the bounds.
bool deriveKey(const char* key, const unsigned char* salt, uint32_t iterations, unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(key, static_cast<int>(strlen(key)), salt, kSaltLen,
                           static_cast<int>(iterations), EVP_sha256(), kKeyLen, out) == 1;
}

// An empty input (len 0, data null) is allowed, but an empty key is not.
bool validArgs(const char* key, const CryptoBuf* in, const CryptoBuf* out) {
  if (key == nullptr || key[0] == '\0' || in == nullptr || out == nullptr) return false;
  if (in->len < 0 || (in->len > 0 && in->data == nullptr)) return false;
  return true;
}

// Runs GCM over in; on decipher, tag is checked, on encipher it is written.
bool runGcm(bool encipher, const unsigned char* fileKey, const unsigned char* nonce,
            const unsigned char* aad, int aadLen, const unsigned char* in, int inLen,
            unsigned char* out, unsigned char* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0;
  int fin = 0;
  // The cipher is chosen before the key so the 12-byte nonce length can be set before key and
  // nonce go in; the AAD update has no output buffer, and an empty input skips the data update, so
  // only the header is authenticated.
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encipher ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, fileKey, nonce, -1) == 1 &&
            EVP_CipherUpdate(ctx, nullptr, &n, aad, aadLen) == 1 &&
            (inLen == 0 || EVP_CipherUpdate(ctx, out, &n, in, inLen) == 1);
  // On deciphering, the expected tag must be set before Final, and Final then fails on a mismatch,
  // so a wrong key or any changed byte returns false.
  if (ok && !encipher) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1;
  // When no data update ran, n still holds the AAD update's count, so the offset is forced to 0
  // instead.
  if (ok) ok = EVP_CipherFinal_ex(ctx, out + (inLen == 0 ? 0 : n), &fin) == 1;
  // The tag only exists once Final has run.
  if (ok && encipher) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

extern "C" int _encrypt(const char* key, CryptoBuf* in, CryptoBuf* out) {
  if (!validArgs(key, in, out)) return 0;
  // This keeps total within int; without it, header plus tag could overflow.
  if (in->len > INT_MAX - kHeaderLen - kTagLen) return 0;
  int total = kHeaderLen + in->len + kTagLen;
  unsigned char* buf = static_cast<unsigned char*>(malloc(total));
  if (buf == nullptr) return 0;

  memcpy(buf, kMagic, 4);
  buf[4] = kVersion;
  uint32_t iterations = iterationsForNewFile();
  putU32(buf + 5, iterations);
  unsigned char* salt = buf + 9;
  unsigned char* nonce = salt + kSaltLen;
  unsigned char fileKey[kKeyLen];
  // The header is written in full before runGcm takes it as AAD; the cipher text goes to offset 37
  // and the tag right after it, so a 7-byte input gives a 60-byte file.
  bool ok = RAND_bytes(salt, kSaltLen) == 1 && RAND_bytes(nonce, kNonceLen) == 1 &&
            deriveKey(key, salt, iterations, fileKey) &&
            runGcm(true, fileKey, nonce, buf, kHeaderLen, reinterpret_cast<unsigned char*>(in->data),
                   in->len, buf + kHeaderLen, buf + kHeaderLen + in->len);
  // The derived key is wiped on both success and failure.
  OPENSSL_cleanse(fileKey, sizeof(fileKey));
  if (!ok) {
    freePtr(reinterpret_cast<char*>(buf), total);
    return 0;
  }
  out->data = reinterpret_cast<char*>(buf);
  out->len = total;
  return 1;
}

extern "C" int _decrypt(const char* key, CryptoBuf* in, CryptoBuf* out) {
  if (!validArgs(key, in, out)) return 0;
  // The shortest valid input is 53 bytes, the header plus a tag with empty plain text.
  if (in->len < kHeaderLen + kTagLen) return 0;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(in->data);
  if (memcmp(src, kMagic, 4) != 0 || src[4] != kVersion) return 0;
  uint32_t iterations = getU32(src + 5);
  if (iterations < kMinIterations || iterations > kMaxIterations) return 0;
  const unsigned char* salt = src + 9;
  const unsigned char* nonce = salt + kSaltLen;
  // A 60-byte input gives 60 - 37 - 16 = 7 plain bytes.
  int plainLen = in->len - kHeaderLen - kTagLen;
  unsigned char tag[kTagLen];
  // The tag is copied into a writable buffer because runGcm takes it through a non-const pointer.
  memcpy(tag, src + kHeaderLen + plainLen, kTagLen);

  // One byte more, so the plain text can be read as a C text too.
  unsigned char* plain = static_cast<unsigned char*>(malloc(plainLen + 1));
  if (plain == nullptr) return 0;
  unsigned char fileKey[kKeyLen];
  bool ok = deriveKey(key, salt, iterations, fileKey) &&
            runGcm(false, fileKey, nonce, src, kHeaderLen, src + kHeaderLen, plainLen, plain, tag);
  OPENSSL_cleanse(fileKey, sizeof(fileKey));
  if (!ok) {
    // The buffer may already hold bytes deciphered before the tag check failed, and freePtr wipes
    // them.
    freePtr(reinterpret_cast<char*>(plain), plainLen + 1);
    return 0;
  }
  // The NUL sits after the plain bytes and is not counted in out->len.
  plain[plainLen] = '\0';
  out->data = reinterpret_cast<char*>(plain);
  out->len = plainLen;
  return 1;
}

extern "C" void freePtr(char* data, int len) {
  if (data == nullptr) return;
  // A length of 0 or less frees the memory without wiping it, so callers pass back the length they
  // were given.
  if (len > 0) OPENSSL_cleanse(data, static_cast<size_t>(len));
  free(data);
}
