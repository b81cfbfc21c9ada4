// Run-time binding of the cipher library libSamvet.so, through which enciphered configuration,
// master, script and key files are deciphered.
#ifndef QUILLMAR_COMMON_CRYPTO_H_
#define QUILLMAR_COMMON_CRYPTO_H_

#include <stdint.h>

// A byte buffer exchanged with the cipher library.
struct CryptoBuf {
  char* data;
  int32_t len;
};

class CCrypto {
 public:
  // File name of the cipher library.
  static const char* const kLibName;
  // The most bytes one call takes: the library's lengths are 32-bit.
  static constexpr int64_t kMaxLen = INT32_MAX;

  CCrypto();
  // The library stays loaded until closeCrypto; the destructor does not close it.
  ~CCrypto() = default;
  CCrypto(const CCrypto&) = delete;
  CCrypto& operator=(const CCrypto&) = delete;

  // Loads the library from basePath + "lib/" first, then by bare name (lazy binding);
  // 0, or -1 when it cannot be loaded.
  int initCrypto(const char* basePath);
  // Unloads the library; 0, or -1 when that fails or nothing is loaded.
  int closeCrypto();
  // Deciphers len bytes under key; the plain bytes (the library's, hand back with freeData)
  // and their count in outLen, or null on failure.
  char* Decrypt(const char* key, char* data, int len, int& outLen);
  // The same in the enciphering direction.
  char* Encrypt(const char* key, char* data, int len, int& outLen);
  // Hands a buffer from Decrypt or Encrypt back to the library.
  void freeData(char* data, int len);
  // True when the bytes read as plain text (printable UTF-8, tabs and line ends): what a file
  // left unenciphered holds, and what an enciphered one, random bytes, practically never is.
  static bool looksPlain(const char* data, int64_t len);

 private:
  typedef int (*CipherFn)(const char* key, CryptoBuf* in, CryptoBuf* out);
  typedef void (*FreeFn)(char* data, int len);

  // Looks a symbol up; null, after printing the loader's error, when it is missing.
  void* lookUp(const char* name);
  char* run(const char* name, const char* key, char* data, int len, int& outLen);

  // Handle of the loaded library; null when not loaded.
  void* m_hCryptoLib;
};

#endif  // QUILLMAR_COMMON_CRYPTO_H_
