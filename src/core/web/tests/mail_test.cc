// The mail client against the SMTP sink: envelopes and headers, long and hostile texts, TLS
// modes, a login with verbose output, the send window, the thread's passes, and producers
// queueing while the thread sends.
#include "core/web/fx_email.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/test_support.h"
#include "core/records/json_value.h"
#include "core/records/tbl_message.h"
#include "core/store/fx_data.h"
#include "core/store/tests/db_test_support.h"
#include "core/web/tests/peer_process.h"
#include "core/web/tests/web_test_support.h"

namespace {

// One mail as the sink recorded it.
struct SinkMail {
  // The envelope sender exactly as the sink received it, so a null sender reads "<>".
  std::string from;
  std::vector<std::string> rcpts;
  std::string data;
  // Empty unless the session authenticated.
  std::string login;
};

// The SMTP sink with its output folder.
class Sink {
 public:
  // The output folder goes first as --out, then the extra arguments such as --silent, --auth or a
  // TLS mode. m_dir is declared before m_peer, so the folder exists before the peer starts and the
  // peer is stopped before the folder object is destroyed.
  Sink(const std::string& name, const std::vector<std::string>& args) : m_dir(name) {
    std::vector<std::string> all = {"--out", m_dir.dir()};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_TRUE(m_peer.start("smtp_sink.py", all)) << "the SMTP sink did not start";
  }
  int port() const { return m_peer.port(); }

  // Every mail received so far, in arrival order.
  std::vector<SinkMail> mails() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.dir())) {
      if (entry.path().extension() == ".json") names.push_back(entry.path().string());
    }
    // Arrival order comes only from sorting the file names.
    std::sort(names.begin(), names.end());
    std::vector<SinkMail> out;
    for (const std::string& name : names) {
      std::ifstream in(name);
      std::stringstream text;
      text << in.rdbuf();
      picojson::value v;
      // picojson::parse returns an error string; a file whose text does not parse is skipped
      // rather than failing the read.
      if (!picojson::parse(v, text.str()).empty()) continue;
      SinkMail mail;
      mail.from = v.get("mail_from").to_str();
      // rcpt_tos holds every envelope recipient, Bcc included.
      for (const picojson::value& r : v.get("rcpt_tos").get<picojson::array>()) mail.rcpts.push_back(r.to_str());
      mail.data = v.get("data").to_str();
      if (v.get("login").is<std::string>()) mail.login = v.get("login").to_str();
      out.push_back(mail);
    }
    return out;
  }

 private:
  ScratchDir m_dir;
  PeerProcess m_peer;
};

// The header line that starts with the name, with its CR LF; empty when none.
std::string headerLine(const std::string& data, const std::string& name) {
  // The search is limited to the header block, up to and including the CR LF of its last line. For
  // "A: 1\r\nB: 2\r\n\r\nbody" the name "B: " gives "B: 2\r\n". Matching only at line starts keeps
  // body text from matching, and a bare prefix such as "X-Injected" also matches "X-Injected: 2".
  const size_t end = data.find("\r\n\r\n");
  const std::string head = data.substr(0, end == std::string::npos ? data.size() : end + 2);
  for (size_t at = 0; at < head.size();) {
    const size_t next = head.find("\r\n", at);
    if (next == std::string::npos) break;
    if (head.compare(at, name.size(), name) == 0) return head.substr(at, next + 2 - at);
    at = next + 2;
  }
  return "";
}

// Everything after the first blank line; empty when the data has none.
std::string body(const std::string& data) {
  const size_t end = data.find("\r\n\r\n");
  return end == std::string::npos ? "" : data.substr(end + 4);
}

class MailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new ScratchDir("mail-certs");
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                            certs_->file("key.pem") + "' -out '" + certs_->file("cert.pem") +
                            "' >/dev/null 2>&1";
    // Output is discarded, so a failed openssl run shows only as a non-zero status here.
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  // The email section for a server on 127.0.0.1.
  static std::string section(int port, const std::string& smtpAttrs, const std::string& smtpChildren,
                             const std::string& sender = "<address>desk@mail.example.test</address>") {
    // Builds the email configuration section. Passing "" as sender leaves out the address element,
    // which EmptySenderAddressAndSilentServer relies on.
    return "<email run=\"1\"><name>desk</name>" + sender +
           "<domain>mail.example.test</domain><smtp" + smtpAttrs +
           "><server>127.0.0.1</server><port>" + std::to_string(port) + "</port>" + smtpChildren +
           "</smtp></email>";
  }
  static std::vector<std::string> tlsArgs(const char* mode) {
    return {"--mode", mode, "--cert", certs_->file("cert.pem"), "--key", certs_->file("key.pem")};
  }

  // Declaration order matters: log_ is initialised before store_, whose initialiser takes
  // log_.logger().
  ScopedTz tz_{"Asia/Tokyo"};
  LogCapture log_{"mail"};
  CFxData store_{log_.logger(), nullptr};
  static ScratchDir* certs_;
};

ScratchDir* MailTest::certs_ = nullptr;

// One client sends every case to one sink. Comparing the mail count before and after each send
// shows whether exactly one mail arrived.
TEST_F(MailTest, EnvelopeAndHeaders) {
  Sink sink("sink-plain", {});
  TestConfig cfg("mail-plain", section(sink.port(), "", ""), "");
  CFxEmail mail(cfg.config(), &store_);
  ASSERT_EQ(0, mail.initEmail());
  EXPECT_EQ("desk <desk@mail.example.test>", mail.getSender());

  std::string twelve;
  std::vector<std::string> twelveList;
  for (int i = 1; i <= 12; ++i) {
    twelveList.push_back("r" + std::to_string(i) + "@x.test");
    twelve += (i > 1 ? ", " : "") + twelveList.back();
  }
  std::string toLine = "To: ";
  for (int i = 0; i < 10; ++i) toLine += (i > 0 ? ",<" : "<") + twelveList[i] + ">";
  // 1300 bytes in lines of 100 (SMTP lines stay under 1000 bytes).
  std::string longText;
  for (int line = 0; line < 13; ++line) {
    for (int i = 0; i < 98; ++i) longText += static_cast<char>('a' + (line + i) % 26);
    longText += "\r\n";
  }

  struct Case {
    const char* name;
    std::string to, cc, bcc, subject, text;
    int rc;
    std::vector<std::string> rcpts;
    std::string toLine, ccLine, subjectLine, body;
  };
  // Three cases need a note. " , " holds separators but no address, so nothing is sent and the
  // result is -1. Line breaks are removed from the subject, joining it into "s5X-Injected: 2", so
  // no extra header appears. In the dot case, bare LF and lone CR become CR LF and every dot line
  // is kept.
  const Case cases[] = {
      {"bcc stays out of the header", "a@x.test, b@x.test", "", "c@x.test", "s1", "hello", 0,
       {"a@x.test", "b@x.test", "c@x.test"}, "To: <a@x.test>,<b@x.test>\r\n", "", "Subject: s1\r\n",
       "hello\r\n"},
      {"twelve recipients, ten in the header", twelve, "cc@x.test", "", "s2", "x", 0,
       [&] { auto all = twelveList; all.push_back("cc@x.test"); return all; }(), toLine + "\r\n",
       "Cc: <cc@x.test>\r\n", "Subject: s2\r\n", "x\r\n"},
      {"no recipient", "", " , ", "", "s3", "x", -1, {}, "", "", "", ""},
      {"1300-byte text", "a@x.test", "", "", "s4", longText, 0, {"a@x.test"}, "To: <a@x.test>\r\n", "",
       "Subject: s4\r\n", longText},
      {"line breaks in subject and addresses", "a@x.test\r\n", "\nb@x.test", "", "s5\r\nX-Injected: 2",
       "x", 0, {"a@x.test", "b@x.test"}, "To: <a@x.test>\r\n", "Cc: <b@x.test>\r\n",
       "Subject: s5X-Injected: 2\r\n", "x\r\n"},
      // A bare LF before a lone dot must not end the data: one mail with every line kept.
      {"dot lines", "a@x.test", "", "", "s6", "one\n.\r\ntwo\n.\nthree\r.\r", 0, {"a@x.test"},
       "To: <a@x.test>\r\n", "", "Subject: s6\r\n", "one\r\n.\r\ntwo\r\n.\r\nthree\r\n.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = sink.mails().size();
    EXPECT_EQ(c.rc, mail.sendMessage(c.to.c_str(), c.cc.c_str(), c.bcc.c_str(), "reply@x.test",
                                     c.subject.c_str(), c.text.c_str()));
    const std::vector<SinkMail> mails = sink.mails();
    // Exactly one more mail on success and none on failure; a failed case stops here.
    ASSERT_EQ(before + (c.rc == 0 ? 1 : 0), mails.size());
    if (c.rc != 0) continue;
    const SinkMail& m = mails.back();
    EXPECT_EQ("desk@mail.example.test", m.from);
    // The envelope lists To, then Cc, then Bcc, in the given order.
    EXPECT_EQ(c.rcpts, m.rcpts);
    EXPECT_EQ(c.toLine, headerLine(m.data, "To: "));
    EXPECT_EQ(c.ccLine, headerLine(m.data, "Cc: "));
    EXPECT_EQ(c.subjectLine, headerLine(m.data, "Subject: "));
    EXPECT_EQ("", headerLine(m.data, "X-Injected"));
    EXPECT_EQ("", headerLine(m.data, "Bcc"));
    // The Bcc address must appear nowhere in the data, not just not in a Bcc header.
    EXPECT_EQ(std::string::npos, m.data.find("<c@x.test>"));
    EXPECT_EQ("From: desk <desk@mail.example.test>\r\n", headerLine(m.data, "From: "));
    EXPECT_EQ("X-Mailer: Quillmar\r\n", headerLine(m.data, "X-Mailer: "));
    EXPECT_EQ("Content-Type: text/plain; charset=us-ascii\r\n", headerLine(m.data, "Content-Type: "));
    // The Date value depends on the clock, so only its presence is checked.
    EXPECT_EQ(0u, headerLine(m.data, "Date: ").find("Date: "));
    const std::string id = headerLine(m.data, "Message-ID: ");
    // 13 bytes of "Message-ID: <", a 36-character id and the domain with ">" and CR LF. substr(13,
    // 36) is that id, which may hold only lowercase hex digits and hyphens.
    EXPECT_EQ(std::string("Message-ID: <").size() + 36 + std::string("@mail.example.test>\r\n").size(), id.size()) << id;
    EXPECT_EQ(std::string::npos, id.substr(13, 36).find_first_not_of("0123456789abcdef-")) << id;
    EXPECT_EQ(c.body, body(m.data));
  }
  // The pieces libcurl read were whole lines of at most 512 bytes; an empty reply-to is fine.
  EXPECT_EQ(0, log_.count("[ERROR]"));
}

TEST_F(MailTest, EmptySenderAddressAndSilentServer) {
  Sink sink("sink-nosender", {});
  TestConfig cfg("mail-nosender", section(sink.port(), "", "", ""), "");
  CFxEmail mail(cfg.config(), &store_);
  mail.initEmail();
  // With no address the sender is only the configured name.
  EXPECT_EQ("desk", mail.getSender());
  ASSERT_EQ(0, mail.sendMessage("a@x.test", "", "", "", "s", "t"));
  const SinkMail m = sink.mails().back();
  EXPECT_EQ("<>", m.from);  // the null sender
  EXPECT_EQ("From: desk\r\n", headerLine(m.data, "From: "));
  // Without an address the Message-ID domain falls back to "localhost".
  TestConfig bare("mail-bare", "<email><smtp><server>x</server></smtp></email>", "");
  // A section with no domain falls back to "localhost".
  EXPECT_EQ("localhost", bare.config()->getEmailDomain());

  // A server that never answers costs the transfer's limit, not the thread.
  Sink silent("sink-silent", {"--silent"});
  TestConfig quiet("mail-silent", section(silent.port(), "", ""), "");
  CFxEmail stuck(quiet.config(), &store_);
  stuck.initEmail();
  // Lowers the client's transfer limits so that the silent server ends the send with -1 well
  // inside the 30000 ms bound below.
  stuck.setCurlTimeouts(1000, 2000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, stuck.sendMessage("a@x.test", "", "", "", "s", "t"));
  EXPECT_LT(msSince(start), 30000);  // the silent server would hold it for ever
  // The failure is logged exactly once per failed send.
  EXPECT_EQ(1, log_.count("[sendMessage] failed."));
}

TEST_F(MailTest, TlsModes) {
  // Without this CA file the sink's self-signed certificate is not trusted, so both no-CA cases
  // fail with -1 and add no mail. That leaves each sink with exactly one.
  const std::string ca = "<cainfo>" + certs_->file("cert.pem") + "</cainfo>";
  Sink implicit("sink-tls", tlsArgs("tls"));
  Sink upgraded("sink-starttls", tlsArgs("starttls"));
  const struct {
    const char* name;
    int port;
    int ssl;
    bool withCa;
    const char* scheme;
    int rc;
  } cases[] = {
      {"implicit TLS", implicit.port(), 1, true, "smtps://", 0},
      {"STARTTLS required", upgraded.port(), 2, true, "smtp://", 0},
      {"STARTTLS without the CA", upgraded.port(), 2, false, "smtp://", -1},
      {"implicit TLS without the CA", implicit.port(), 1, false, "smtps://", -1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // n gives each configuration a distinct name.
    TestConfig cfg("mail-tls" + std::to_string(n++),
                   section(c.port, "", "<ssl>" + std::to_string(c.ssl) + "</ssl>" + (c.withCa ? ca : "")), "");
    CFxEmail mail(cfg.config(), &store_);
    mail.initEmail();
    // The server URL is the scheme for the ssl mode, then the server, a colon and the port.
    EXPECT_EQ(std::string(c.scheme) + "127.0.0.1:" + std::to_string(c.port), mail.getServerUrl());
    EXPECT_EQ(c.rc, mail.sendMessage("a@x.test", "", "", "", c.name, "secret body"));
  }
  EXPECT_EQ(1u, implicit.mails().size());
  EXPECT_EQ(1u, upgraded.mails().size());

  // The server URL by mode, without a transfer.
  for (const auto& u : {std::make_pair(1, "smtps://mail.example:465"), std::make_pair(2, "smtp://mail.example:465"),
                        std::make_pair(0, "smtp://mail.example:465")}) {
    TestConfig cfg("mail-url" + std::to_string(u.first),
                   "<email><smtp><server>mail.example</server><port>465</port><ssl>" +
                       std::to_string(u.first) + "</ssl></smtp></email>", "");
    CFxEmail mail(cfg.config(), &store_);
    mail.initEmail();
    EXPECT_EQ(u.second, mail.getServerUrl());
  }
}

TEST_F(MailTest, LoginWithVerboseTraceKeepsSecrets) {
  Sink sink("sink-auth", {"--auth", "deskuser:Pa55-secret"});
  // verbose="1" makes the client log the SMTP dialogue, sent lines with "> " and received lines
  // with "< ", which the counts below rely on.
  TestConfig cfg("mail-auth",
                 section(sink.port(), " verbose=\"1\"", "<userid>deskuser</userid><password>Pa55-secret</password>"), "");
  CFxEmail mail(cfg.config(), &store_);
  mail.initEmail();
  ASSERT_EQ(0, mail.sendMessage("a@x.test", "", "", "", "traced", "payload-marker"));
  ASSERT_EQ(1u, sink.mails().size());
  EXPECT_EQ("deskuser", sink.mails()[0].login);

  // Logged once because this session has no TLS.
  EXPECT_EQ(1, log_.count("the SMTP password is sent in clear"));
  EXPECT_GE(log_.count("[sendMessage] > AUTH "), 1);
  EXPECT_GE(log_.count("[sendMessage] > MAIL FROM:<desk@mail.example.test>"), 1);
  EXPECT_GE(log_.count("[sendMessage] < 250"), 1);
  // Neither the password, nor any base64 form of the login, nor the payload.
  const char* secrets[] = {"Pa55-secret", "UGE1NS1zZWNyZXQ", "ZGSxe8WqTSJFDOH6NV0fKAXdGRK",
                           "AGRlc2t1c2VyAFBhNTUtc2VjcmV0", "ZGVza3VzZXI", "payload-marker"};
  // Each secret must appear zero times anywhere in the captured log.
  for (const char* secret : secrets) EXPECT_EQ(0, log_.count(secret)) << secret;
}

// Times are seconds of the day, and both ends count: with 3600–7200, 3600 and 7200 are inside
// while 3599 and 7201 are not. When begin is after end, as in 79200 (22:00) to 21600 (06:00), no
// time is inside, not even 82800 or 3600.
TEST(MailWindow, BothEndsIncluded) {
  const struct {
    long begin, end, now;
    bool in;
  } cases[] = {
      {0, 86399, 0, true},          {0, 86399, 86399, true},     {3600, 7200, 3599, false},
      {3600, 7200, 3600, true},     {3600, 7200, 7200, true},    {3600, 7200, 7201, false},
      {79200, 21600, 79200, false}, {79200, 21600, 82800, false}, {79200, 21600, 3600, false},
      {79200, 21600, 21600, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in, CFxEmail::isInSendWindow(c.begin, c.end, c.now)) << c.begin << "-" << c.end << " at " << c.now;
  }
}

// The address is taken from inside <>, () or []. Without a closing bracket, or with ">" before
// "<", the text is kept unchanged. The other fields are fixed codes, plus the time from the list
// entry's first field.
TEST(MailReceive, SenderOfReceivedMail) {
  const struct {
    const char* from;
    const char* expected;
  } cases[] = {
      {"Desk <desk@x.test>", "desk@x.test"}, {"plain@x.test", "plain@x.test"}, {"(p@x.test)", "p@x.test"},
      {"[b@x.test] name", "b@x.test"},       {"<unclosed@x.test", "<unclosed@x.test"},
      {"a>b<c", "a>b<c"},
  };
  CFxEmail client;
  for (const auto& c : cases) {
    _PopMsgList mail = {1234, nullptr, const_cast<char*>(c.from), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    CTblMessage message;
    client.setPopTblMessage(&message, &mail);
    EXPECT_EQ(c.expected, message.getFrom()) << c.from;
    EXPECT_EQ(9, message.getContentType());
    EXPECT_EQ(3, message.getMailType());
    EXPECT_EQ("3", message.getType());
    EXPECT_EQ("9", message.getFeature());
    EXPECT_EQ(1234, message.getTime());
  }
  char name[] = "Name", to[] = "t@x.test", subject[] = "ping", text[] = "body";
  _PopMsgList full = {5, name, nullptr, to, nullptr, subject, nullptr, text, nullptr};
  CTblMessage message;
  client.setPopTblMessage(&message, &full);
  EXPECT_EQ("Name", message.getFromname());
  EXPECT_EQ("t@x.test", message.getTo());
  EXPECT_EQ("ping", message.getSubject());
  EXPECT_EQ("body", message.getText());
  _PopMsgList* list = &full;
  // popMessage on this unconfigured client returns -1 and sets the caller's list pointer to null.
  EXPECT_EQ(-1, client.popMessage(&list));
  EXPECT_EQ(nullptr, list);
}

// Waits up to the milliseconds for the condition.
template <typename Condition>
bool waitFor(Condition condition, int ms) {
  // Polls every 20 ms and checks once more after the time runs out, so a condition met during the
  // last sleep still counts. For example, 60000 ms allows up to 3000 polls.
  for (int waited = 0; waited < ms; waited += 20) {
    if (condition()) return true;
    vwin::Sleep(20);
  }
  return condition();
}

// With pop isimpl="1" each pass first tries to receive, logging a POP3 error here, and then sends
// the pending mails. Of the two queued mails the one with no recipient fails with an SMTP error
// while "first" is sent. Neither stays in the unsent list.
TEST_F(MailTest, ThreadPassesWithReceiveOnAndWindows) {
  Sink sink("sink-thread", {});
  TestConfig cfg("mail-thread",
                 "<email run=\"1\"><pop isimpl=\"1\"/><address>desk@mail.example.test</address><smtp><server>127.0.0.1</server><port>" +
                     std::to_string(sink.port()) + "</port></smtp></email>", "");
  CFxEmail mail(cfg.config(), &store_);
  mail.initEmail();
  ASSERT_EQ(0, mail.startEmailThread());
  store_.addMessage(CTblMessage::valueOfSmtp("a@x.test", "", "", "first", "one"), true);
  store_.addMessage(CTblMessage::valueOfSmtp("", "", "", "nobody", "two"), true);
  // Each SetEvent wakes the thread for a pass.
  vwin::SetEvent(mail.getEmailSignal());
  ASSERT_TRUE(waitFor([&] { return log_.count("SMTP Error.") == 1; }, 60000));
  ASSERT_TRUE(waitFor([&] {
    std::vector<CTblMessage*> waiting;
    return store_.getNoSendSmtpMessages(waiting) == 0;
  }, 60000));
  ASSERT_EQ(1u, sink.mails().size());
  EXPECT_EQ(1, log_.count("[FxEmail::popMessage] return=-1"));
  EXPECT_EQ(1, log_.count("[FxEmail::threadFuncMailClient] POP3 Error."));
  EXPECT_EQ(1, log_.count("[FxEmail::threadFuncMailClient] SMTP Error."));

  // A second wake-up receives (and fails) again and still sends.
  store_.addMessage(CTblMessage::valueOfSmtp("a@x.test", "", "", "second", "two"), true);
  vwin::SetEvent(mail.getEmailSignal());
  ASSERT_TRUE(waitFor([&] { return sink.mails().size() == 2; }, 60000));
  // The POP3 error count reaches 2 because each wake-up runs the receive step again.
  EXPECT_TRUE(waitFor([&] { return log_.count("POP3 Error.") == 2; }, 60000));

  // The exit signal on the store ends the thread, which then sets the terminate event. Begin and
  // end are logged once each.
  store_.setExitSignal();
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(mail.getEmailTerminateEvent(), 60000));
  EXPECT_EQ(1, log_.count("[FxEmail::threadFuncMailClient] Email client thread begin ..."));
  EXPECT_EQ(1, log_.count("[FxEmail::threadFuncMailClient] Email client thread end."));
}

TEST_F(MailTest, WindowFromTenPmToSixAmNeverSends) {
  Sink sink("sink-window", {});
  // From 22:00 to 06:00 no time counts as inside the window (see MailWindow), so three wake-ups
  // send nothing and the mail stays queued.
  TestConfig cfg("mail-window", section(sink.port(), " begintime=\"22:00:00\" endtime=\"06:00:00\"", ""), "");
  CFxEmail mail(cfg.config(), &store_);
  mail.initEmail();
  ASSERT_EQ(0, mail.startEmailThread());
  store_.addMessage(CTblMessage::valueOfSmtp("a@x.test", "", "", "held", "x"), true);
  for (int i = 0; i < 3; ++i) {
    vwin::SetEvent(mail.getEmailSignal());
    vwin::Sleep(100);
  }
  store_.setExitSignal();
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(mail.getEmailTerminateEvent(), 60000));
  EXPECT_TRUE(sink.mails().empty());
  std::vector<CTblMessage*> waiting;
  EXPECT_EQ(1, store_.getNoSendSmtpMessages(waiting));
}

TEST_F(MailTest, SwitchedOffThreadEndsAtOnce) {
  // With run="0" the thread ends at once and sets its terminate event without logging its begin
  // line.
  TestConfig cfg("mail-off", "<email run=\"0\"/>", "");
  CFxEmail mail(cfg.config(), &store_);
  mail.initEmail();
  ASSERT_EQ(0, mail.startEmailThread());
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(mail.getEmailTerminateEvent(), 5000));
  EXPECT_EQ(0, log_.count("Email client thread begin"));
}

// Producers queue mails while the thread sends; every mail arrives exactly once.
class MailConcurrency : public MailTest {};

// Four producers queue eight mails each, 32 distinct subjects, while a waker signals every 5 ms so
// that send passes overlap queueing.
TEST_F(MailConcurrency, ProducersWhileSending) {
  Sink sink("sink-many", {});
  TestConfig cfg("mail-many", section(sink.port(), "", ""), "");
  CFxEmail mail(cfg.config(), &store_);
  mail.initEmail();
  ASSERT_EQ(0, mail.startEmailThread());
  const int kProducers = 4;
  const int kEach = 8;
  std::atomic<bool> producing{true};
  std::thread waker([&] {
    while (producing.load()) {
      vwin::SetEvent(mail.getEmailSignal());
      vwin::Sleep(5);
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        const std::string subject = "m-" + std::to_string(p) + "-" + std::to_string(i);
        store_.addMessage(CTblMessage::valueOfSmtp("a@x.test", "", "", subject.c_str(), "x"), true);
        vwin::Sleep(3);
      }
    });
  }
  for (std::thread& t : producers) t.join();
  // Re-signalling on each poll lets mails queued after the last pass still be sent.
  const bool all = waitFor([&] {
    vwin::SetEvent(mail.getEmailSignal());
    return sink.mails().size() >= static_cast<size_t>(kProducers * kEach);
  }, 60000);
  // The waker is joined before the exit signal, so it has stopped signalling by the time the
  // thread is told to end.
  producing = false;
  waker.join();
  store_.setExitSignal();
  // Waited before the result is checked, so the thread ends even when the wait above timed out.
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(mail.getEmailTerminateEvent(), 20000));
  EXPECT_TRUE(all);
  // A multiset keeps duplicates: a subject sent twice counts 2 and also raises the total above 32.
  std::multiset<std::string> subjects;
  for (const SinkMail& m : sink.mails()) subjects.insert(headerLine(m.data, "Subject: "));
  EXPECT_EQ(static_cast<size_t>(kProducers * kEach), subjects.size());
  for (int p = 0; p < kProducers; ++p) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(1u, subjects.count("Subject: m-" + std::to_string(p) + "-" + std::to_string(i) + "\r\n"));
    }
  }
}

}  // namespace
