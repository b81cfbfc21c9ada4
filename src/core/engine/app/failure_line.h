// The one line a failed start or command leaves on standard error: why it failed, as logged,
// and where the log is, so that the terminal alone tells a user what went wrong.
#ifndef QUILLMAR_CORE_ENGINE_APP_FAILURE_LINE_H_
#define QUILLMAR_CORE_ENGINE_APP_FAILURE_LINE_H_

#include <string>

class CLogger;

// "quillmar: <reason> (log: <file>)". The reason is the logger's first error line for a start
// that failed (the cause; the lines after it name the steps that gave up), its last one for a
// run that started (what went wrong at its end); a report of several lines (a script's error
// report) gives its first two: what failed and where. Without a logged error the reason is
// early (a failure before the logger existed), or a general one; without a log file the part
// in brackets is left out.
std::string failureLine(const CLogger* logger, const std::string& early, bool started);

#endif  // QUILLMAR_CORE_ENGINE_APP_FAILURE_LINE_H_
