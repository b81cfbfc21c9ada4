// Run-time binding of the cipher library.
#include "common/crypto.h"

#include <dlfcn.h>
#include <stdio.h>

#include <string>

const char* const CCrypto::kLibName = "libSamvet.so";

CCrypto::CCrypto() : m_hCryptoLib(nullptr) {}

int CCrypto::initCrypto(const char* basePath) {
  // A null or empty base path skips the bundled copy and goes straight to the loader's own search
  // by bare name.
  if (basePath != nullptr && basePath[0] != '\0') {
    std::string path = std::string(basePath) + "lib/" + kLibName;
    m_hCryptoLib = dlopen(path.c_str(), RTLD_LAZY);
  }
  // Also reached when the copy under basePath fails to load, so the default library search is the
  // fallback.
  if (m_hCryptoLib == nullptr) m_hCryptoLib = dlopen(kLibName, RTLD_LAZY);
  return m_hCryptoLib == nullptr ? -1 : 0;
}

int CCrypto::closeCrypto() {
  if (m_hCryptoLib == nullptr) return -1;
  int rc = dlclose(m_hCryptoLib);
  // The handle is dropped even when dlclose fails, so a second call returns -1.
  m_hCryptoLib = nullptr;
  return rc == 0 ? 0 : -1;
}

void* CCrypto::lookUp(const char* name) {
  if (m_hCryptoLib == nullptr) return nullptr;
  // dlsym can return null for a symbol that exists, so the error state is cleared first and read
  // afterwards to tell a missing symbol apart.
  dlerror();
  void* fn = dlsym(m_hCryptoLib, name);
  const char* error = dlerror();
  if (error != nullptr) {
    printf("%s\n", error);
    return nullptr;
  }
  return fn;
}

char* CCrypto::run(const char* name, const char* key, char* data, int len, int& outLen) {
  CipherFn fn = reinterpret_cast<CipherFn>(lookUp(name));
  if (fn == nullptr) return nullptr;
  CryptoBuf in = {data, len};
  CryptoBuf out = {nullptr, 0};
  // The library reports success with 1; on any other value outLen is left unchanged.
  if (fn(key, &in, &out) != 1) return nullptr;
  outLen = out.len;
  return out.data;
}

char* CCrypto::Decrypt(const char* key, char* data, int len, int& outLen) {
  return run("_decrypt", key, data, len, outLen);
}

char* CCrypto::Encrypt(const char* key, char* data, int len, int& outLen) {
  return run("_encrypt", key, data, len, outLen);
}

void CCrypto::freeData(char* data, int len) {
  FreeFn fn = reinterpret_cast<FreeFn>(lookUp("freePtr"));
  if (fn != nullptr) fn(data, len);
}

bool CCrypto::looksPlain(const char* data, int64_t len) {
  if (data == nullptr || len <= 0) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  int64_t i = 0;
  while (i < len) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
      ++i;
      continue;
    }
    // A UTF-8 lead byte and its continuation bytes.
    const int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    // Rejects a sequence that would run past the end: an 0xE2 lead byte at index len - 2 needs two
    // more bytes, i + 2 equals len, so it fails.
    if (more < 0 || i + more >= len) return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}
