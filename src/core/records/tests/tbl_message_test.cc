// Message record: defaults, the e-mail factory, code texts and dump.
#include "core/records/tbl_message.h"

#include <gtest/gtest.h>

#include <string>

#include "core/records/tests/test_support.h"

namespace {

// Time 0 shows as 1970/01/01 09:00:00 because the dump uses local time, and Tokyo is nine hours
// ahead of UTC.
TEST(TblMessage, DefaultsAndDump) {
  ScopedTz tz("Asia/Tokyo");
  CTblMessage* m = new CTblMessage();
  EXPECT_EQ(0, m->getContentType());
  EXPECT_EQ(0, m->getMailType());
  EXPECT_FALSE(m->getIsHtmlFormatted());
  EXPECT_EQ(0, m->getTime());
  EXPECT_EQ(1, m->getStatusKbn());
  // Content type 0 has no text, so its parentheses stay empty, while mail type 0 does have one.
  EXPECT_EQ(
      "\n>>>> [Message] <<<<\nContentType: 0()\nType: 0(Plane message.)\nFrom: \nTO: \nCC: "
      "\nBCC: \nSubject: \nTime: 1970/01/01 09:00:00\nText: ",
      m->toString());
  // A message has no XML or JSON form, and both come back empty.
  EXPECT_EQ("", m->toXmlText());
  EXPECT_EQ("", m->toJsonText());
  EXPECT_EQ(0, m->release());
}

TEST(TblMessage, SmtpFactoryAndDump) {
  ScopedTz tz("Asia/Tokyo");
  CTblMessage* m = CTblMessage::valueOfSmtp("to@x", "cc@x", "bcc@x", "Hello", "Body\r\nline");
  // The SMTP factory sets content type 9 and mail type 4 and mirrors both as text in the feature
  // and type fields.
  EXPECT_EQ(9, m->getContentType());
  EXPECT_EQ("9", m->getFeature());
  EXPECT_EQ(4, m->getMailType());
  EXPECT_EQ("4", m->getType());
  EXPECT_EQ(1, m->getStatusKbn());
  EXPECT_EQ(0, m->getTime());
  EXPECT_EQ("to@x", m->getTo());
  EXPECT_EQ("cc@x", m->getCc());
  EXPECT_EQ("bcc@x", m->getBcc());
  EXPECT_EQ("Hello", m->getSubject());
  EXPECT_EQ("Body\r\nline", m->getText());  // the body keeps its lines
  m->setFrom("me@x");
  m->setTime(1709647629);
  // The time 1709647629 is 2024/03/05 14:07:09 UTC, shown here as 23:07:09 in Tokyo.
  EXPECT_EQ(
      "\n>>>> [Message] <<<<\nContentType: 9(Email.)\nType: 4(SMTP.)\nFrom: me@x\nTO: to@x"
      "\nCC: cc@x\nBCC: bcc@x\nSubject: Hello\nTime: 2024/03/05 23:07:09\nText: Body\r\nline",
      m->toString());
  EXPECT_EQ(0, m->release());
}

// Text from a broker or a web page must not add header lines to the mail.
TEST(TblMessage, HeaderFieldsLoseLineBreaks) {
  std::string to = "a@x\r\nBcc: evil@y";
  std::string cc = "c@x\n";
  std::string bcc = "\rb@x";
  std::string subject = "News\r\nX-Injected: 1";
  std::string text = "line1\r\nline2";
  CTblMessage* m = CTblMessage::valueOfSmtp(to, cc, bcc, subject, text);
  // CR and LF are removed from To, Cc, Bcc and Subject, so injected text stays on the same header
  // line. The body keeps its breaks.
  EXPECT_EQ("a@xBcc: evil@y", m->getTo());
  EXPECT_EQ("c@x", m->getCc());
  EXPECT_EQ("b@x", m->getBcc());
  EXPECT_EQ("NewsX-Injected: 1", m->getSubject());
  EXPECT_EQ("line1\r\nline2", m->getText());
  m->release();
  // Null arguments are read as empty texts rather than rejected.
  CTblMessage* n = CTblMessage::valueOfSmtp(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ("", n->getTo());
  EXPECT_EQ("", n->getText());
  n->release();
}

TEST(TblMessage, CodeTexts) {
  struct Case { int code; const char* content; const char* mail; };
  // Content types have texts for 1 to 9 and mail types for 0 to 4. Every other code, including -1
  // and 10, gives an empty string.
  const Case cases[] = {
      {-1, "", ""},
      {0, "", "Plane message."},
      {1, "Plain message.", "Popup message(doesn't require the answer)."},
      {2, "Trading hours.", "Popup message(requires the answer)."},
      {3, "Questions.", "POP3."},
      {4, "Information.", "SMTP."},
      {5, "Market conditions.", ""},
      {6, "Software update.", ""},
      {7, "Emergency.", ""},
      {8, "System.", ""},
      {9, "Email.", ""},
      {10, "", ""},
  };
  for (const Case& c : cases) {
    CTblMessage m;
    m.setContentType(c.code);
    m.setMailType(c.code);
    EXPECT_EQ(c.content, m.getContentTypeText()) << c.code;
    EXPECT_EQ(c.mail, m.getMailTypeText()) << c.code;
  }
}

}  // namespace
