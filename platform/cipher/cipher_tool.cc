// quillmar-cipher: enciphers and deciphers files and makes the key file "nsgio".
//
// Keys never come from the command line (they would show in the process list): each is read
// from a file, or from standard input when the file is "-"; one trailing line end is dropped.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "cipher.h"

namespace {

const char kKeyFileName[] = "nsgio";

void usage() {
  fprintf(stderr,
          "usage:\n"
          "  quillmar-cipher encrypt --key-file F [--hex] [--name N] IN OUT\n"
          "  quillmar-cipher decrypt --key-file F [--hex] [--name N] IN OUT\n"
          "  quillmar-cipher makekey --derived-key-file F [--hex] --start-key-file S OUT\n"
          "encrypt/decrypt use the derived key followed by the file's name (default: the name of\n"
          "OUT when enciphering, of IN when deciphering). makekey writes the key file enciphered\n"
          "with the start-up key followed by \"nsgio\". --hex reads the derived key as hex bytes.\n");
}

// Overwrites a secret before the string lets go of it.
void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
  s.clear();
}

// The most bytes one call of the cipher library takes.
const long long kMaxDataLen = std::numeric_limits<decltype(CryptoBuf::len)>::max();

void tooLarge(const char* path) {
  fprintf(stderr, "quillmar-cipher: %s is larger than %lld bytes, the most the cipher takes\n",
          path, kMaxDataLen);
}

// Reads the whole file (standard input for "-"); a file the cipher could not take is refused
// rather than cut.
bool readAll(const char* path, std::string& out) {
  FILE* fp = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
  if (fp == nullptr) {
    fprintf(stderr, "quillmar-cipher: cannot open %s\n", path);
    return false;
  }
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxDataLen) {
    if (fp != stdin) fclose(fp);
    tooLarge(path);
    return false;
  }
  char buf[4096];
  size_t n;
  bool fits = true;
  while (fits && (n = fread(buf, 1, sizeof(buf), fp)) > 0) {
    out.append(buf, n);
    fits = out.size() <= static_cast<unsigned long long>(kMaxDataLen);
  }
  bool ok = ferror(fp) == 0;
  OPENSSL_cleanse(buf, sizeof(buf));
  if (fp != stdin) fclose(fp);
  if (!ok) fprintf(stderr, "quillmar-cipher: cannot read %s\n", path);
  if (ok && !fits) {
    tooLarge(path);
    wipe(out);
    return false;
  }
  return ok;
}

// Writes the file beside its place with mode 0600, whatever the umask (a deciphered
// configuration holds passwords), then renames it over path: a reader finds the old file or
// the whole new one.
bool writeAll(const char* path, const char* data, size_t len) {
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    fprintf(stderr, "quillmar-cipher: cannot create %s\n", path);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < len) {
    ssize_t n = write(fd, data + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path) == 0;
  if (!ok) {
    unlink(temp.c_str());
    fprintf(stderr, "quillmar-cipher: cannot write %s\n", path);
  }
  return ok;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a key text from a file; with hex, the file holds the key's bytes as hex digits.
// A key with a zero byte cannot travel as a NUL-terminated text and is refused.
bool readKey(const char* path, bool hex, std::string& key) {
  std::string raw;
  if (!readAll(path, raw)) return false;
  if (!raw.empty() && raw.back() == '\n') raw.pop_back();
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  if (hex) {
    if (raw.size() % 2 != 0) {
      fprintf(stderr, "quillmar-cipher: the hex key in %s has an odd number of digits\n", path);
      wipe(raw);
      return false;
    }
    for (size_t i = 0; i < raw.size(); i += 2) {
      int hi = hexDigit(raw[i]);
      int lo = hexDigit(raw[i + 1]);
      if (hi < 0 || lo < 0) {
        fprintf(stderr, "quillmar-cipher: the hex key in %s holds a non-hex character\n", path);
        wipe(raw);
        wipe(key);
        return false;
      }
      key.push_back(static_cast<char>(hi * 16 + lo));
    }
  } else {
    key = raw;
  }
  wipe(raw);
  if (key.empty()) {
    fprintf(stderr, "quillmar-cipher: the key in %s is empty\n", path);
    return false;
  }
  if (key.find('\0') != std::string::npos) {
    fprintf(stderr, "quillmar-cipher: the key in %s holds a zero byte, which cannot be used\n", path);
    wipe(key);
    return false;
  }
  return true;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Enciphers or deciphers data under keyText and writes the result to out.
bool transform(bool encipher, const std::string& keyText, std::string& data, const char* out) {
  CryptoBuf in = {data.empty() ? nullptr : &data[0], static_cast<int32_t>(data.size())};
  CryptoBuf res = {nullptr, 0};
  int rc = encipher ? _encrypt(keyText.c_str(), &in, &res) : _decrypt(keyText.c_str(), &in, &res);
  if (rc != 1) {
    fprintf(stderr, "quillmar-cipher: %s\n",
            encipher ? "enciphering failed" : "deciphering failed: wrong key, wrong name or damaged file");
    return false;
  }
  bool ok = writeAll(out, res.data, static_cast<size_t>(res.len));
  freePtr(res.data, res.len);
  return ok;
}

// The key file's plain text: one group per key byte (two digits of the byte's three-digit
// decimal form, then the length digit 3), the remaining third digits as the tail, and the
// number of groups as three digits.
std::string keyFileText(const std::string& derived) {
  std::string pool;
  char num[8];
  for (unsigned char c : derived) {
    snprintf(num, sizeof(num), "%03u", static_cast<unsigned>(c));
    pool += num;
  }
  std::string text;
  size_t n = derived.size();
  for (size_t i = 0; i < n; ++i) {
    text += pool.substr(2 * i, 2);
    text += '3';
  }
  text += pool.substr(2 * n);
  snprintf(num, sizeof(num), "%03zu", n);
  text += num;
  wipe(pool);
  return text;
}

struct Options {
  std::string command;
  const char* keyFile = nullptr;
  const char* startKeyFile = nullptr;
  const char* name = nullptr;
  bool hex = false;
  std::vector<const char*> files;
};

bool parseArgs(int argc, char** argv, Options& opt) {
  if (argc < 2) return false;
  opt.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    bool takesValue = arg == "--key-file" || arg == "--derived-key-file" ||
                      arg == "--start-key-file" || arg == "--name";
    if (takesValue && i + 1 >= argc) return false;
    if (arg == "--key-file" || arg == "--derived-key-file") {
      opt.keyFile = argv[++i];
    } else if (arg == "--start-key-file") {
      opt.startKeyFile = argv[++i];
    } else if (arg == "--name") {
      opt.name = argv[++i];
    } else if (arg == "--hex") {
      opt.hex = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return false;
    } else {
      opt.files.push_back(argv[i]);
    }
  }
  return true;
}

int runFile(const Options& opt, bool encipher) {
  if (opt.keyFile == nullptr || opt.files.size() != 2) {
    usage();
    return 2;
  }
  const char* in = opt.files[0];
  const char* out = opt.files[1];
  std::string name = opt.name != nullptr ? opt.name : baseName(encipher ? out : in);
  std::string key;
  std::string data;
  if (!readKey(opt.keyFile, opt.hex, key) || !readAll(in, data)) {
    wipe(key);
    return 1;
  }
  std::string keyText = key + name;
  bool ok = transform(encipher, keyText, data, out);
  wipe(keyText);
  wipe(key);
  wipe(data);
  return ok ? 0 : 1;
}

int runMakeKey(const Options& opt) {
  if (opt.keyFile == nullptr || opt.startKeyFile == nullptr || opt.files.size() != 1) {
    usage();
    return 2;
  }
  std::string derived;
  std::string start;
  if (!readKey(opt.keyFile, opt.hex, derived) || !readKey(opt.startKeyFile, false, start)) {
    wipe(derived);
    return 1;
  }
  if (derived.size() > 999) {
    fprintf(stderr, "quillmar-cipher: a derived key holds at most 999 bytes\n");
    wipe(derived);
    wipe(start);
    return 1;
  }
  std::string text = keyFileText(derived);
  std::string keyText = start + kKeyFileName;
  bool ok = transform(true, keyText, text, opt.files[0]);
  wipe(keyText);
  wipe(text);
  wipe(derived);
  wipe(start);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parseArgs(argc, argv, opt)) {
    usage();
    return 2;
  }
  if (opt.command == "encrypt") return runFile(opt, true);
  if (opt.command == "decrypt") return runFile(opt, false);
  if (opt.command == "makekey") return runMakeKey(opt);
  usage();
  return 2;
}
