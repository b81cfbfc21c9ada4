// The failure line of the terminal.
#include "core/engine/app/failure_line.h"

#include "common/logger.h"

namespace {

// The first two lines of the text, joined by a blank.
std::string firstTwoLines(const std::string& text) {
  const size_t first = text.find('\n');
  if (first == std::string::npos) return text;
  // "a\nb\nc" gives "a b"; "a\nb" takes everything after the first newline as the second line;
  // "a\n" gives "a " with a trailing blank.
  const size_t second = text.find('\n', first + 1);
  return text.substr(0, first) + " " + text.substr(first + 1, second == std::string::npos
                                                                   ? std::string::npos
                                                                   : second - first - 1);
}

}  // namespace

std::string failureLine(const CLogger* logger, const std::string& early, bool started) {
  std::string reason;
  // A logger with no errors falls back to early, just as a null logger does.
  if (logger != nullptr && logger->getErrorCount() > 0) {
    reason = firstTwoLines(started ? logger->getLastError() : logger->getFirstError());
  }
  // A logged error whose text is empty also falls back to early, then to the general reason.
  if (reason.empty()) reason = firstTwoLines(early);
  if (reason.empty()) reason = "the run failed";
  std::string line = "quillmar: " + reason;
  const std::string path = logger != nullptr ? logger->getLogFilePath() : std::string();
  if (!path.empty()) line += " (log: " + path + ")";
  return line;
}
