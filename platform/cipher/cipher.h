// Entry points of the cipher library libSamvet.so: authenticated encryption of whole files
// under a key text, for configuration, master, script and key files.
//
// Enciphered layout (all integers big-endian):
//   "QMCF" | version 1 (1 byte) | PBKDF2 iterations (4) | salt (16) | nonce (12) | cipher text | tag (16)
// The file key is PBKDF2-HMAC-SHA256 of the key text over the salt; the cipher is AES-256-GCM with
// the header as additional authenticated data, so a changed byte anywhere or a wrong key fails.
#ifndef QUILLMAR_PLATFORM_CIPHER_CIPHER_H_
#define QUILLMAR_PLATFORM_CIPHER_CIPHER_H_

#include <stdint.h>

extern "C" {

// A byte buffer passed to and returned by the entry points.
struct CryptoBuf {
  char* data;
  int32_t len;
};

// Deciphers in under key (NUL-terminated); 1 and a new buffer in out on success, 0 otherwise.
// The buffer holds out->len plain bytes followed by a NUL and must go back through freePtr.
int _decrypt(const char* key, CryptoBuf* in, CryptoBuf* out);
// Enciphers in under key with a fresh salt and nonce; 1 and a new buffer in out on success.
// The PBKDF2 work factor is 100000, or QUILLMAR_CIPHER_ITERATIONS (1000 to 5000000) when set.
int _encrypt(const char* key, CryptoBuf* in, CryptoBuf* out);
// Wipes and releases a buffer returned by _decrypt or _encrypt; null is ignored.
void freePtr(char* data, int len);

}  // extern "C"

#endif  // QUILLMAR_PLATFORM_CIPHER_CIPHER_H_
