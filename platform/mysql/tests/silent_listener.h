// A listener that takes the connections made to a port and never says a word, as a database
// host behind a network partition would: put on the port of a private server that was killed.
#ifndef QUILLMAR_PLATFORM_MYSQL_TESTS_SILENT_LISTENER_H_
#define QUILLMAR_PLATFORM_MYSQL_TESTS_SILENT_LISTENER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

// Takes the connections made to a port and holds them open without answering.
class SilentListener {
 public:
  ~SilentListener() { close(); }

  // Listens on the IPv4 address and port: false when it cannot.
  bool open(const std::string& address, int port) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0) return false;
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return false;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return false;
    return listen(m_listener, 16) == 0;
  }

  // Takes a connection that waits to be taken, without waiting: true when one was taken.
  bool takeWaiting() {
    pollfd p{m_listener, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    const int fd = accept(m_listener, nullptr, nullptr);
    if (fd < 0) return false;
    m_taken.push_back(fd);
    return true;
  }

  // True once the other side has closed the last connection taken.
  bool lastClosed() { return !m_taken.empty() && closed(m_taken.size() - 1); }

  // True once the other side has closed the connection taken as the index-th (from 0).
  bool closed(size_t index) {
    if (index >= m_taken.size()) return false;
    pollfd p{m_taken[index], POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    char byte;
    return recv(m_taken[index], &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  // The number of connections taken so far.
  size_t taken() const { return m_taken.size(); }

  // Closes the listener and every connection taken, so that the port is free again.
  void close() {
    for (int fd : m_taken) ::close(fd);
    m_taken.clear();
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
  }

 private:
  int m_listener = -1;
  std::vector<int> m_taken;
};

#endif  // QUILLMAR_PLATFORM_MYSQL_TESTS_SILENT_LISTENER_H_
