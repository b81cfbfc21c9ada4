// The test proxy as a process of its own, for tests that drive it from outside: it prints its
// port on the first line of standard output, then takes one command a line on standard input
// ("pass", "delay LO HI", "drop COUNT [TEXT]", "drop-then-down COUNT [TEXT]",
// "refuse ERROR COUNT [TEXT]", "silent", "down", "counts", "quit") until "quit" or the end of
// input. "counts" prints "connections N statements N dropped N refused N".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "db_fault_proxy.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SERVER-ADDRESS SERVER-PORT\n", argv[0]);
    return 2;
  }
  DbFaultProxy proxy(argv[1], std::atoi(argv[2]));
  if (proxy.port() == 0) {
    std::fprintf(stderr, "db_fault_proxy: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::cout << proxy.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "pass") {
      proxy.pass();
    } else if (verb == "delay") {
      int lo = 0, hi = 0;
      words >> lo >> hi;
      proxy.delay(lo, hi);
    } else if (verb == "drop" || verb == "drop-then-down") {
      size_t count = 0;
      std::string text;
      words >> count >> std::ws;
      std::getline(words, text);
      proxy.dropAnswers(count, text, verb == "drop-then-down");
    } else if (verb == "refuse") {
      unsigned error = 0;
      size_t count = 0;
      std::string text;
      words >> error >> count >> std::ws;
      std::getline(words, text);
      proxy.refuse(static_cast<uint16_t>(error), count, text);
    } else if (verb == "silent") {
      proxy.silent();
    } else if (verb == "down") {
      proxy.down();
    } else if (verb == "counts") {
      std::cout << "connections " << proxy.connections() << " statements " << proxy.statements()
                << " dropped " << proxy.dropped() << " refused " << proxy.refused() << std::endl;
      continue;
    } else if (verb == "quit") {
      break;
    } else if (!verb.empty()) {
      std::cerr << "db_fault_proxy: unknown command '" << verb << "'" << std::endl;
      continue;
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
