// One message between the system and its user, in this system always an e-mail: a notice to
// send or a received mail command. Kept in the store's list; never stored in the database.
#ifndef QUILLMAR_CORE_RECORDS_TBL_MESSAGE_H_
#define QUILLMAR_CORE_RECORDS_TBL_MESSAGE_H_

#include <string>

#include "core/records/tbl_base.h"

class CTblMessage : public CTblBase {
 public:
  // Every field at its default: texts empty, codes 0, Time 0, StatusKbn 1 (waiting).
  CTblMessage();
  // Every field of the other message; count 1, position -1.
  CTblMessage(const CTblMessage& other) = default;
  ~CTblMessage() override;

  // A new e-mail to send (content type 9, mail type 4, waiting) holding one reference for the
  // caller. CR and LF are removed from the recipients and the subject, so no argument can add
  // a header line; the body is kept as given.
  static CTblMessage* valueOfSmtp(const char* to, const char* cc, const char* bcc,
                                  const char* subject, const char* text);
  // The same with texts.
  static CTblMessage* valueOfSmtp(std::string& to, std::string& cc, std::string& bcc,
                                  std::string& subject, std::string& text);

  int64_t release() override;
  time_t getTime() const override { return Time; }
  std::string toString() const override;

  // The text of the content type code; empty for an unknown code.
  std::string getContentTypeText() const;
  // The text of the mail type code; empty for an unknown code.
  std::string getMailTypeText() const;

  // Accessors: texts are set from C texts and returned as copies.
  std::string getMsgID() const { return MsgID; }
  void setMsgID(const char* v) { MsgID = v != nullptr ? v : ""; }
  int getContentType() const { return ContentType; }
  void setContentType(int v) { ContentType = v; }
  std::string getFeature() const { return Feature; }
  void setFeature(const char* v) { Feature = v != nullptr ? v : ""; }
  int getMailType() const { return MailType; }
  void setMailType(int v) { MailType = v; }
  std::string getType() const { return Type; }
  void setType(const char* v) { Type = v != nullptr ? v : ""; }
  void setTime(long v) { Time = v; }
  std::string getFrom() const { return From; }
  void setFrom(const char* v) { From = v != nullptr ? v : ""; }
  std::string getText() const { return Text; }
  void setText(const char* v) { Text = v != nullptr ? v : ""; }
  std::string getSubject() const { return Subject; }
  void setSubject(const char* v) { Subject = v != nullptr ? v : ""; }
  bool getIsHtmlFormatted() const { return IsHtmlFormatted; }
  void setIsHtmlFormatted(bool v) { IsHtmlFormatted = v; }
  std::string getFromname() const { return Fromname; }
  void setFromname(const char* v) { Fromname = v != nullptr ? v : ""; }
  std::string getTo() const { return To; }
  void setTo(const char* v) { To = v != nullptr ? v : ""; }
  std::string getCc() const { return Cc; }
  void setCc(const char* v) { Cc = v != nullptr ? v : ""; }
  std::string getBcc() const { return Bcc; }
  void setBcc(const char* v) { Bcc = v != nullptr ? v : ""; }
  std::string getReplyto() const { return Replyto; }
  void setReplyto(const char* v) { Replyto = v != nullptr ? v : ""; }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int v) { StatusKbn = v; }

 private:
  // The message's fields; guarded by the store's messages lock while the store holds it.
  std::string MsgID;
  int ContentType;
  std::string Feature;
  int MailType;
  std::string Type;
  time_t Time;
  std::string From;
  std::string Text;
  std::string Subject;
  bool IsHtmlFormatted;
  std::string Fromname;
  std::string To;
  std::string Cc;
  std::string Bcc;
  std::string Replyto;
  int StatusKbn;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_MESSAGE_H_
