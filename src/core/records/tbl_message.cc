// Message record: the e-mail factory, code texts and dump.
#include "core/records/tbl_message.h"

#include "common/date.h"
#include "common/ext_fun.h"

namespace {

// A header field's text without CR and LF, so it stays one header line.
std::string headerText(const char* v) {
  // A null argument gives an empty text. For example, "a\r\nBcc: x" becomes "aBcc: x", which is
  // still a single line.
  std::string out;
  if (v == nullptr) return out;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p != '\r' && *p != '\n') out += *p;
  }
  return out;
}

}  // namespace

CTblMessage::CTblMessage()
    : ContentType(0), MailType(0), Time(0), IsHtmlFormatted(false), StatusKbn(1) {}

CTblMessage::~CTblMessage() = default;

CTblMessage* CTblMessage::valueOfSmtp(const char* to, const char* cc, const char* bcc,
                                      const char* subject, const char* text) {
  // The caller receives the constructor's one reference. Each code is kept twice: as a number, and
  // as the matching text in Feature and Type.
  CTblMessage* msg = new CTblMessage();
  msg->ContentType = 9;
  msg->Feature = "9";
  msg->MailType = 4;
  msg->Type = "4";
  msg->To = headerText(to);
  msg->Cc = headerText(cc);
  msg->Bcc = headerText(bcc);
  msg->Subject = headerText(subject);
  // The body goes through setText, which only maps null to empty, so its line ends stay.
  msg->setText(text);
  return msg;
}

CTblMessage* CTblMessage::valueOfSmtp(std::string& to, std::string& cc, std::string& bcc,
                                      std::string& subject, std::string& text) {
  // The c_str pointers remain valid for the whole call because the referenced strings outlive it.
  return valueOfSmtp(to.c_str(), cc.c_str(), bcc.c_str(), subject.c_str(), text.c_str());
}

int64_t CTblMessage::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

std::string CTblMessage::getContentTypeText() const {
  static const char* const kTexts[] = {
      "Plain message.", "Trading hours.", "Questions.", "Information.", "Market conditions.",
      "Software update.", "Emergency.", "System.", "Email."};
  // Content codes run from 1 to 9 and index at code - 1, so 9 gives the last text. 0, the
  // constructor's default, gives an empty text.
  if (ContentType < 1 || ContentType > 9) return std::string();
  return kTexts[ContentType - 1];
}

std::string CTblMessage::getMailTypeText() const {
  static const char* const kTexts[] = {
      "Plane message.", "Popup message(doesn't require the answer).",
      "Popup message(requires the answer).", "POP3.", "SMTP."};
  // Mail codes start at 0 and index directly: 4, which valueOfSmtp sets, gives the fifth text.
  if (MailType < 0 || MailType > 4) return std::string();
  return kTexts[MailType];
}

std::string CTblMessage::toString() const {
  // An unknown code shows as empty brackets after its number. Time is shown as local time.
  return "\n>>>> [Message] <<<<"
         "\nContentType: " + CExtFun::intToStr(ContentType) + "(" + getContentTypeText() + ")" +
         "\nType: " + CExtFun::intToStr(MailType) + "(" + getMailTypeText() + ")" +
         "\nFrom: " + From +
         "\nTO: " + To +
         "\nCC: " + Cc +
         "\nBCC: " + Bcc +
         "\nSubject: " + Subject +
         "\nTime: " + CDate::getTimeString(Time, CDate::LOCAL, "") +
         "\nText: " + Text;
}
