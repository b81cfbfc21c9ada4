// Fuzz target: the input is a server's whole answer. CHttp::fetch reads it from the far end
// of a socket pair; the same bytes go through the chunk decoder, the URL parser and redirect
// completion. Built by scripts/fuzz, not by CMake.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/web/http.h"
#include "core/web/url.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The client writes its error text to standard output on every failure.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
  const int room = 1 << 20;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(pair[1], bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) abort();
    sent += static_cast<size_t>(n);
  }
  // The answer ends with the server's close; the request still finds room on its side.
  shutdown(pair[1], SHUT_WR);
  {
    CHttp http(pair[0]);
    http.setTimeout(1);
    http.setDeadline(2000);
    const int result = http.fetch("http://fuzz.example.test/list/", "");
    if (http.getSocket() != -1) abort();
    if (result >= 0) {
      if (http.getBody() == nullptr || http.getHeader() == nullptr) abort();
      if (http.getBody()[http.getBodyLen()] != '\0') abort();
      if (http.getBodyLen() > result) abort();
    }
  }
  close(pair[1]);

  char* decoded = nullptr;
  const int length = CHttp::unchunk(bytes, static_cast<int>(size), &decoded);
  if (length > static_cast<int>(size) || (length > 0) != (decoded != nullptr)) abort();
  free(decoded);

  std::string text(bytes, size);
  CUrl url(text);
  if (url.parseUrl()) {
    if (url.getHost().size() > 255 || url.getPort() < 1 || url.getPort() > 65535) abort();
    for (char c : url.getPath()) {
      if (c == '\r' || c == '\n' || c == ' ') abort();
    }
    CHttp::completeLocation(url, text.empty() ? std::string("x") : text);
  }
  return 0;
}
