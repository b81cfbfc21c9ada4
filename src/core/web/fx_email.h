// CFxEmail: the mail thread. Whenever the application wakes it, it mails the store's waiting
// e-mail messages over SMTP (libcurl) inside the daily send window, marks each sent or failed,
// and releases the finished ones. Its receive step reports failure: no mail command arrives.
#ifndef QUILLMAR_CORE_WEB_FX_EMAIL_H_
#define QUILLMAR_CORE_WEB_FX_EMAIL_H_

#include <time.h>

#include <string>

#include "common/logger.h"
#include "common/win_event.h"

class CConfigFile;
class CFxData;
class CTblMessage;
class CThread;

// One received mail as the receive step hands it over; texts may be null.
struct _PopMsgList {
  time_t time;
  char* fromname;
  char* from;
  char* to;
  char* cc;
  char* subject;
  char* replyto;
  char* text;
  _PopMsgList* next;
};

class CFxEmail {
 public:
  // Bound to configuration and store (and the store's logger); the thread is not started.
  CFxEmail(CConfigFile* config, CFxData* store);
  CFxEmail();
  // Waits for the thread (the store's exit signal must be set before) and closes the signal.
  ~CFxEmail();
  CFxEmail(const CFxEmail&) = delete;
  CFxEmail& operator=(const CFxEmail&) = delete;

  // Reads the settings: sender, TLS mode, login, CA file, server URL, verbose; 0.
  int initEmail();
  // Creates the wake-up signal and starts the thread; 0, or -1 when it cannot start.
  int startEmailThread();
  // Cancels the thread.
  void endEmailThread();
  // Nothing to release; kept for the application's shutdown order.
  void closeEmail() {}
  // Auto-reset event: one pass per signal.
  vwin::HANDLE getEmailSignal() { return m_hEmailSignal; }
  // Set when the thread function has returned.
  vwin::HANDLE getEmailTerminateEvent();
  CConfigFile* getConfigInfo() { return m_pConfig; }
  CLogger* getLogger() { return m_pLogger; }
  CFxData* getFxData() { return m_pFxData; }

  // Connect and total limits of one transfer in milliseconds.
  void setCurlTimeouts(long connectMs, long totalMs);
  const std::string& getServerUrl() const { return m_sServerUrl; }
  const std::string& getSender() const { return m_sSender; }

  // Mails one message to the To, Cc and Bcc addresses (comma-separated); the reply-to text
  // is not used. 0, or -1 when there is no recipient or the transfer fails.
  int sendMessage(const char* to, const char* cc, const char* bcc, const char* replyTo,
                  const char* subject, const char* text);
  // The receive step: logs and returns -1 (no mail server channel for commands).
  int popMessage(_PopMsgList** list);
  // Fills a received-mail message (content type 9, mail type 3) from one received mail.
  void setPopTblMessage(CTblMessage* message, _PopMsgList* mail);
  // True when second s of the UTC day lies in [begin, end]; never for begin after end.
  static bool isInSendWindow(long begin, long end, long s);
  // The mail thread's body; arg is the client.
  static void* threadFuncEmail(void* arg);

 private:
  // One pass of the thread: the receive step when on, then the waiting mails when sending is
  // on and now is inside the window.
  void runPass(bool receive, bool send, long begin, long end);
  void log(CLogger::LoggerLevel level, const std::string& text);

  // What the client works with (not owned).
  CConfigFile* m_pConfig;
  CLogger* m_pLogger;
  CFxData* m_pFxData;

  // The wake-up signal and the thread (owned).
  vwin::HANDLE m_hEmailSignal;
  CThread* m_pThread;

  // Settings read by initEmail.
  std::string m_sSender;
  std::string m_sSenderAddress;
  std::string m_sDomain;
  long m_nSsl;
  std::string m_sServerUrl;
  std::string m_sUser;
  std::string m_sPassword;
  std::string m_sCaInfo;
  bool m_bVerbose;

  // Transfer limits.
  long m_nConnectTimeoutMs;
  long m_nTotalTimeoutMs;
};

#endif  // QUILLMAR_CORE_WEB_FX_EMAIL_H_
