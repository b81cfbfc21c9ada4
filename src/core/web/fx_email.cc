// The mail thread and its SMTP transfers.
#include "core/web/fx_email.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "common/config_file.h"
#include "common/curl.h"
#include "common/date.h"
#include "common/ext_fun.h"
#include "common/msg_queue_type.h"
#include "common/thread.h"
#include "core/records/tbl_message.h"
#include "core/store/fx_data.h"

namespace {

// Prefix of the mail thread's log lines, used by runPass and threadFuncEmail.
const char kThreadPrefix[] = "[FxEmail::threadFuncMailClient] ";
const char* const newline = "\r\n";
// Longest piece of the text handed to libcurl at once, and most addresses in a header line.
const size_t kPieceSize = 512;
// appendRecipient stops each header line after this many addresses. The envelope in sendMessage
// still gets every address.
const size_t kMaxHeaderAddresses = 10;

// libcurl's read cursor over the payload pieces.
struct PayloadCursor {
  // index is the piece now being handed over, and offset counts its bytes already copied.
  // funcPayload advances both.
  size_t index;
  size_t offset;
  // Points at sendMessage's local piece list; not owned.
  const std::vector<std::string>* pieces;
};

// What the verbose trace needs between calls of one transfer.
struct VerboseTrace {
  // May be null, in which case traceSmtp logs nothing.
  CLogger* logger;
  bool authenticating;  // between an AUTH command and its final reply
};

// Copy of the text with delCrlf applied from position 0. A null text gives an empty string. Used
// on each text placed in a header line.
std::string withoutLineBreaks(const char* text) {
  std::string out = text != nullptr ? text : "";
  CExtFun::delCrlf(out, 0);
  return out;
}

// The comma-separated addresses, trimmed, without empty pieces or line breaks.
std::vector<std::string> addresses(const char* text) {
  std::vector<std::string> pieces;
  std::vector<std::string> out;
  const std::string clean = withoutLineBreaks(text);
  CExtFun::splitStr(clean.c_str(), ",", pieces, true);
  for (const std::string& piece : pieces) {
    // Empty pieces, e.g. between the commas of "a,,b", are dropped, giving two addresses.
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

// Every line end of the text as CR LF, so that libcurl's dot-escaping sees every line start.
std::string crlfLines(const char* text) {
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (*p == '\r') {
      out += newline;
      // A CR followed by LF counts as one line end, so "a\rb\nc\r\nd" becomes "a\r\nb\r\nc\r\nd"
      // without doubling.
      if (p[1] == '\n') ++p;
    } else if (*p == '\n') {
      out += newline;
    } else {
      out += *p;
    }
  }
  return out;
}

// Header pieces of an address list: "<a>", ",<b>", ... for at most the first ten addresses,
// the last one followed by CR LF.
void appendRecipient(const std::vector<std::string>& list, std::vector<std::string>& pieces) {
  // Example: twelve addresses give "<a1>", ",<a2>" through ",<a10>\r\n". Each address is also cut
  // to 512 characters.
  const size_t count = std::min(list.size(), kMaxHeaderAddresses);
  for (size_t i = 0; i < count; ++i) {
    std::string piece = (i == 0 ? "<" : ",<") + list[i].substr(0, kPieceSize) + ">";
    if (i + 1 == count) piece += newline;
    pieces.push_back(piece);
  }
}

// libcurl's read callback: the next piece, or its rest when the buffer was too small.
size_t funcPayload(char* buffer, size_t size, size_t count, void* userp) {
  PayloadCursor* cursor = static_cast<PayloadCursor*>(userp);
  const size_t room = size * count;
  // Returning 0 ends the upload. This happens once every piece is out, and also when libcurl
  // offers no room.
  if (room == 0 || cursor->index >= cursor->pieces->size()) return 0;
  const std::string& piece = (*cursor->pieces)[cursor->index];
  // Example: a 512-byte piece with room 200 is handed over as 200, 200 and 112 bytes, after which
  // index moves to the next piece.
  const size_t length = std::min(room, piece.size() - cursor->offset);
  memcpy(buffer, piece.data() + cursor->offset, length);
  cursor->offset += length;
  if (cursor->offset == piece.size()) {
    ++cursor->index;
    cursor->offset = 0;
  }
  return length;
}

// libcurl's verbose output: server replies and our commands, never login data or payload.
int traceSmtp(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
  // Only header traffic in and out is logged. Data and TLS types fall through, so the payload
  // never appears.
  VerboseTrace* trace = static_cast<VerboseTrace*>(userp);
  if (trace->logger == nullptr) return 0;
  std::string line(data, size);
  CExtFun::delCrlf(line, 0);
  if (type == CURLINFO_HEADER_IN) {
    // A 334 reply continues an AUTH exchange, and any other reply ends it. Until then, outgoing
    // lines, which carry the login, are not logged.
    if (trace->authenticating && line.compare(0, 3, "334") != 0) trace->authenticating = false;
    trace->logger->debug("[sendMessage] < " + line);
  } else if (type == CURLINFO_HEADER_OUT && !trace->authenticating) {
    const std::string lower = CExtFun::toLower(line.c_str());
    if (lower.compare(0, 5, "auth ") == 0) {
      // Only the mechanism: an initial response would be the login itself.
      const size_t end = line.find(' ', 5);
      // "AUTH LOGIN" has no blank after the mechanism, so end is npos and the whole mechanism is
      // kept.
      trace->logger->debug("[sendMessage] > AUTH " + line.substr(5, end == std::string::npos ? end : end - 5));
      trace->authenticating = true;
    } else {
      trace->logger->debug("[sendMessage] > " + line);
    }
  }
  // libcurl requires 0 from a debug callback.
  return 0;
}

}  // namespace

// The logger is taken from the store, so a null store leaves m_pLogger null and log() silent. The
// timeouts start at the CCurl defaults until setCurlTimeouts changes them.
CFxEmail::CFxEmail(CConfigFile* config, CFxData* store)
    : m_pConfig(config),
      m_pLogger(store != nullptr ? store->getLogger() : nullptr),
      m_pFxData(store),
      m_hEmailSignal(nullptr),
      m_nSsl(0),
      m_bVerbose(false),
      m_nConnectTimeoutMs(CCurl::kConnectTimeoutMs),
      m_nTotalTimeoutMs(CCurl::kTotalTimeoutMs) {
  // The thread object is created here but not started. startEmailThread starts it, and
  // threadFuncEmail receives this object as its argument.
  m_pThread = new CThread(ThreadFunAttr{&CFxEmail::threadFuncEmail, this});
}

// With no configuration and no store, initEmail reads nothing and threadFuncEmail returns at once.
CFxEmail::CFxEmail() : CFxEmail(nullptr, nullptr) {}

// The thread goes first because its wait loop holds m_hEmailSignal in its handle array. The signal
// is closed only after that.
CFxEmail::~CFxEmail() {
  delete m_pThread;
  if (m_hEmailSignal != nullptr) vwin::CloseHandle(m_hEmailSignal);
}

void CFxEmail::log(CLogger::LoggerLevel level, const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->log(level, text, true);
}

int CFxEmail::initEmail() {
  // Without configuration every setting stays empty or zero, and the result is still 0.
  if (m_pConfig == nullptr) return 0;
  m_sSenderAddress = m_pConfig->getEmailAddress();
  m_sSender = m_pConfig->getEmailName();
  // A name N with an address A gives "N <A>". With no address, the sender is the bare name.
  if (!m_sSenderAddress.empty()) m_sSender += " <" + m_sSenderAddress + ">";
  m_sDomain = m_pConfig->getEmailDomain();
  m_nSsl = m_pConfig->getEmailSmtpSsl();
  m_sUser = m_pConfig->getEmailSmtpUserID();
  m_sPassword = m_pConfig->getEmailSmtpPassword();
  m_sCaInfo = m_pConfig->getEmailSmtpCaInfo();
  m_bVerbose = m_pConfig->getEmailSmtpVerbose();
  m_sServerUrl = std::string(m_nSsl == 1 ? "smtps://" : "smtp://") + m_pConfig->getEmailSmtpServer() +
                 ":" + m_pConfig->getEmailSmtpPort();
  // The warning is given only when a login is set, because only then is there a password to
  // expose.
  if (m_nSsl != 1 && m_nSsl != 2 && !m_sUser.empty()) {
    log(CLogger::WARN, "[FxEmail::initEmail] email/smtp/ssl asks for no TLS: STARTTLS is used when "
                       "the server offers it, otherwise the SMTP password is sent in clear.");
  }
  return 0;
}

int CFxEmail::startEmailThread() {
  // The event is auto-reset and starts unsignalled, so each signal wakes exactly one pass. It is
  // created once, so later calls keep the same handle.
  if (m_hEmailSignal == nullptr) m_hEmailSignal = vwin::CreateEvent(nullptr, false, false, nullptr);
  return m_pThread->_start() == 0 ? 0 : -1;
}

void CFxEmail::endEmailThread() { m_pThread->terminate(); }

vwin::HANDLE CFxEmail::getEmailTerminateEvent() { return m_pThread->m_hFinishEvent; }

// Both values are read by each sendMessage call, so they apply from the next transfer on.
void CFxEmail::setCurlTimeouts(long connectMs, long totalMs) {
  m_nConnectTimeoutMs = connectMs;
  m_nTotalTimeoutMs = totalMs;
}

int CFxEmail::sendMessage(const char* to, const char* cc, const char* bcc, const char*,
                          const char* subject, const char* text) {
  // Bcc addresses reach only the envelope recipient list, never a header line. A message needs at
  // least one address in any of the three lists.
  const std::vector<std::string> toList = addresses(to);
  const std::vector<std::string> ccList = addresses(cc);
  const std::vector<std::string> bccList = addresses(bcc);
  if (toList.empty() && ccList.empty() && bccList.empty()) return -1;

  // Each message gets its own easy handle, which is cleaned up before the function returns.
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    log(CLogger::ERROR, "Can't init curl.");
    return -1;
  }
  const std::string cleanSubject = withoutLineBreaks(subject);
  std::vector<std::string> pieces;
  // RFC 5322 date from the local time with its zone offset.
  pieces.push_back("Date: " + CDate::getLocalTimeText("%a, %d %b %Y %T %z") + newline);
  pieces.push_back("From: " + withoutLineBreaks(m_sSender.c_str()) + newline);
  if (!toList.empty()) {
    pieces.push_back("To: ");
    appendRecipient(toList, pieces);
  }
  if (!ccList.empty()) {
    pieces.push_back("Cc: ");
    appendRecipient(ccList, pieces);
  }
  pieces.push_back("Subject: " + cleanSubject + newline);
  pieces.push_back(std::string("X-Mailer: Quillmar") + newline);
  pieces.push_back(std::string("MIME-Version: 1.0") + newline);
  // Each call gets a new Message-ID from a UUID and the configured domain, both without line
  // breaks.
  pieces.push_back("Message-ID: <" + CExtFun::getUuid() + "@" + withoutLineBreaks(m_sDomain.c_str()) +
                   ">" + newline);
  // The empty line after this field ends the header; the body follows.
  pieces.push_back(std::string("Content-Type: text/plain; charset=us-ascii") + newline + newline);
  const std::string body = crlfLines(text);
  // The body is cut into 512-byte pieces, e.g. 1300 bytes give pieces of 512, 512 and 276.
  for (size_t at = 0; at < body.size(); at += kPieceSize) pieces.push_back(body.substr(at, kPieceSize));

  struct curl_slist* recipients = nullptr;
  // The envelope gets every address of all three lists, unlike the header's first ten per list.
  for (const std::vector<std::string>* list : {&toList, &ccList, &bccList}) {
    for (const std::string& address : *list) recipients = curl_slist_append(recipients, address.c_str());
  }
  // cursor, trace, error, pieces and envelopeFrom are handed to libcurl by address. They stay
  // alive because curl_easy_perform returns within this scope.
  PayloadCursor cursor = {0, 0, &pieces};
  VerboseTrace trace = {m_pLogger, false};
  char error[CURL_ERROR_SIZE] = {};
  // An empty sender address gives the null reverse path "<>".
  const std::string envelopeFrom = "<" + withoutLineBreaks(m_sSenderAddress.c_str()) + ">";

  curl_easy_setopt(curl, CURLOPT_URL, m_sServerUrl.c_str());
  if (!m_sUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_sUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_sPassword.c_str());
  }
  // Mode 2 demands STARTTLS, and the transfer fails without it. Any other mode except 1 only tries
  // STARTTLS, and only when a login is set. Without a login no TLS is asked for.
  if (m_nSsl == 2) {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  } else if (m_nSsl != 1 && !m_sUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  }
  // Peer and host checks stay on in every mode. A configured CA file replaces libcurl's default
  // bundle.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_sCaInfo.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, m_sCaInfo.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &funcPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &cursor);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // libcurl then uses no signals for its timeouts, as this runs on a worker thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_nConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_nTotalTimeoutMs);
  // error starts empty, so the failure log can tell whether libcurl filled it or must fall back to
  // curl_easy_strerror.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (m_bVerbose) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &traceSmtp);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &trace);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  }
  const CURLcode result = curl_easy_perform(curl);
  // The recipient list and the handle are released on success and on failure alike.
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK) {
    if (m_pLogger != nullptr) {
      m_pLogger->error("[sendMessage] failed.\n%s", error[0] != '\0' ? error : curl_easy_strerror(result));
    }
    return -1;
  }
  // Only the subject is logged, no addresses.
  if (m_pLogger != nullptr) m_pLogger->debug("[sendMessage] succeeded. %s\n", cleanSubject.c_str());
  return 0;
}

int CFxEmail::popMessage(_PopMsgList** list) {
  // The list is always null and the result always -1, so runPass logs an error on every pass that
  // has receiving on.
  if (list != nullptr) *list = nullptr;
  log(CLogger::INFO, "[FxEmail::popMessage] return=-1");
  return -1;
}

void CFxEmail::setPopTblMessage(CTblMessage* message, _PopMsgList* mail) {
  if (message == nullptr || mail == nullptr) return;
  message->setContentType(9);
  message->setFeature("9");
  message->setMailType(3);
  message->setType("3");
  if (mail->fromname != nullptr) message->setFromname(mail->fromname);
  if (mail->from != nullptr) {
    std::string from = mail->from;
    // Example: "N <A>" gives "A" and "x [q]" gives "q". Text with no opener, or with no closer
    // after it, is kept whole.
    const size_t open = from.find_first_of("<[(");
    const size_t close = open == std::string::npos ? open : from.find_first_of(">])", open + 1);
    if (close != std::string::npos) from = from.substr(open + 1, close - open - 1);
    message->setFrom(from.c_str());
  }
  if (mail->to != nullptr) message->setTo(mail->to);
  if (mail->cc != nullptr) message->setCc(mail->cc);
  if (mail->subject != nullptr) message->setSubject(mail->subject);
  if (mail->replyto != nullptr) message->setReplyto(mail->replyto);
  if (mail->text != nullptr) message->setText(mail->text);
  message->setTime(mail->time);
}

bool CFxEmail::isInSendWindow(long begin, long end, long s) { return begin <= s && s <= end; }

void CFxEmail::runPass(bool receive, bool send, long begin, long end) {
  if (receive) {
    _PopMsgList* mails = nullptr;
    if (popMessage(&mails) == 0) {
      // Each received mail becomes a new CTblMessage and is handed to the store under
      // MQ_TYPE_POP_MSG.
      for (_PopMsgList* mail = mails; mail != nullptr; mail = mail->next) {
        CTblMessage* message = new CTblMessage();
        setPopTblMessage(message, mail);
        log(CLogger::DEBUG, message->toString());
        m_pFxData->addMsg(MQ_TYPE_POP_MSG, message);
      }
    } else {
      log(CLogger::ERROR, std::string(kThreadPrefix) + "POP3 Error.");
    }
  }
  // The window is checked once per pass against the current UTC second of the day. A batch started
  // inside the window is finished even when it runs past its end.
  if (send && isInSendWindow(begin, end, CDate().getSecOfDay(CDate::UTC))) {
    std::vector<CTblMessage*> waiting;
    m_pFxData->getNoSendSmtpMessages(waiting);
    for (CTblMessage* message : waiting) {
      // A slow server must not hold shutdown: the rest waits for the next start.
      if (m_pFxData->isExit(0)) break;
      log(CLogger::DEBUG, message->toString());
      const int rc = sendMessage(message->getTo().c_str(), message->getCc().c_str(),
                                 message->getBcc().c_str(), message->getReplyto().c_str(),
                                 message->getSubject().c_str(), message->getText().c_str());
      // Status 3 marks a sent message and 4 a failed one.
      message->setStatusKbn(rc == 0 ? 3 : 4);
      if (rc != 0) log(CLogger::ERROR, std::string(kThreadPrefix) + "SMTP Error.");
    }
  }
  // This runs on every pass, even when sending is off or now lies outside the window.
  m_pFxData->freeSentMessages();
}

void* CFxEmail::threadFuncEmail(void* arg) {
  CFxEmail* self = static_cast<CFxEmail*>(arg);
  try {
    // When any of these checks fails, the thread returns without waiting, and no signal ever
    // starts a pass.
    if (self->m_pConfig == nullptr || self->m_pFxData == nullptr ||
        self->m_pConfig->getEmailIsRun() != "1") {
      return nullptr;
    }
    self->log(CLogger::DEBUG, std::string(kThreadPrefix) + "Email client thread begin ...");
    const bool receive = self->m_pConfig->getEmailPopIsImpl() == "1";
    const bool send = self->m_pConfig->getEmailSmtpIsImpl() == "1";
    // The window bounds are read once at thread start, so later configuration changes are not seen
    // until the next start.
    const long begin = self->m_pConfig->getEmailSmtpBeginTime(CDate::UTC).getSecOfDay(CDate::UTC);
    const long end = self->m_pConfig->getEmailSmtpEndTime(CDate::UTC).getSecOfDay(CDate::UTC);
    // The exit signal is at index 0, so WAIT_OBJECT_0 means exit. When both signals are set, exit
    // wins because the lowest index is reported.
    void* const handles[2] = {self->m_pFxData->getExitSignal(), self->m_hEmailSignal};
    for (;;) {
      const unsigned long woken = vwin::WaitForMultipleObjects(2, handles, false, vwin::INFINITE);
      if (woken == vwin::WAIT_OBJECT_0) break;
      // Any other wait result is ignored and the wait resumes.
      if (woken != vwin::WAIT_OBJECT_0 + 1) continue;
      self->runPass(receive, send, begin, end);
    }
    self->log(CLogger::DEBUG, std::string(kThreadPrefix) + "Email client thread end.");
  } catch (const std::exception& e) {
    self->log(CLogger::ERROR, std::string(kThreadPrefix) + "stopped by an exception: " + e.what());
  }
  return nullptr;
}
