// Where records report what they mended on their own (a profit that would not be finite, values
// cut to the width of a table). Records have no logger of their own; the application names the
// one to use once at start-up. Until then such notes are dropped.
#ifndef QUILLMAR_CORE_RECORDS_RECORD_LOG_H_
#define QUILLMAR_CORE_RECORDS_RECORD_LOG_H_

class CLogger;

class CRecordLog {
 public:
  CRecordLog() = delete;

  // Makes the logger the one records write to; null stops their notes. The logger must
  // outlive every record operation that may log.
  static void setLogger(CLogger* logger);
  // The logger records write to, null when none is set.
  static CLogger* getLogger();
  // Writes one warning line, printf style, to the set logger; nothing when none is set.
  static void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

#endif  // QUILLMAR_CORE_RECORDS_RECORD_LOG_H_
