// Small helpers shared by the whole-program tests: file texts and polling waits.
#ifndef QUILLMAR_TESTS_E2E_E2E_SUPPORT_H_
#define QUILLMAR_TESTS_E2E_E2E_SUPPORT_H_

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace e2e {

// The whole file, or an empty text when it cannot be read.
inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces every occurrence of from in text with to.
inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Polls the condition every 100 ms for up to seconds; its last answer.
inline bool waitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

}  // namespace e2e

#endif  // QUILLMAR_TESTS_E2E_E2E_SUPPORT_H_
