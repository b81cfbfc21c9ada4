// The records' logger hook.
#include "core/records/record_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/logger.h"

namespace {

// Set once by the application, read by any thread that builds or values records.
std::atomic<CLogger*> g_logger{nullptr};

}  // namespace

void CRecordLog::setLogger(CLogger* logger) { g_logger.store(logger); }

CLogger* CRecordLog::getLogger() { return g_logger.load(); }

void CRecordLog::warn(const char* format, ...) {
  CLogger* logger = g_logger.load();
  if (logger == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  logger->warn(std::string(text));
}
