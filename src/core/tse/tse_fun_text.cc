// Text, number and time built-ins.
#include <cstdlib>

#include "common/date.h"
#include "common/ext_fun.h"
#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/tse/tse.h"

void CTse::fun_StrLen(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  // Pushes the byte length of the argument's text form as a number, so "abc" gives 3 and an empty
  // text gives 0.
  meta->push(static_cast<double>(dat2str(args[0]).size()));
}

void CTse::fun_InStr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  std::string text = dat2str(args[0]);
  std::string part = dat2str(args[1]);
  // Absent gives the largest position, which becomes 2^64 as a number.
  meta->push(static_cast<double>(text.find(part)));
}

void CTse::fun_SubStr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 3, name);
  std::string text = dat2str(args[0]);
  int pos = dat2int(args[1]);
  int len = dat2int(args[2]);
  // A negative start, or a length of zero or less, gives the empty text rather than an error; for
  // example SubStr("abc", -1, 2) gives "".
  if (pos < 0 || len <= 0) return pushText(meta, std::string());
  // A position past the end ends the run without a message.
  if (static_cast<size_t>(pos) > text.size()) throw ExecErr{0, std::string()};
  // substr clips the length at the end of the text, so SubStr("abcdef", 4, 10) gives "ef", and a
  // start equal to the size gives "".
  pushText(meta, text.substr(pos, len));
}

void CTse::fun_StrSplit(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  std::string text = dat2str(args[0]);
  std::string delimiter = dat2str(args[1]);
  auto* fields = new std::vector<std::string>();
  // The vector goes on the dump list before it is filled, so it is deleted after the run even if a
  // later step throws.
  meta->dump(fields, PTR_STRINGS);
  CExtFun::splitStr(text, delimiter.c_str(), *fields, false);
  // The charge is an estimate: the input's bytes plus one std::string header per field.
  CTseMeta::charge(text.size() + fields->size() * sizeof(std::string));
  meta->push(fields, "string[]");
}

void CTse::fun_ToNumber(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  std::string text = dat2str(args[0]);
  // strtod reads only the leading number and ignores the rest, so "12abc" gives 12; text with no
  // number at the start gives 0.
  meta->push(strtod(text.c_str(), nullptr));
}

void CTse::fun_ToString(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  pushText(meta, CExtFun::dblToStr(dat2dbl(args[0])));
}

void CTse::fun_ToIntString(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  pushText(meta, CExtFun::intToStr(dat2int(args[0])));
}

void CTse::fun_Round(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 2, name);
  meta->push(CExtFun::round(dat2dbl(args[0]), dat2dbl(args[1])));
}

void CTse::fun_ToDate(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  // Takes one or two arguments: the time, then an optional calendar name.
  param_check(args.empty() || args.size() > 2, name);
  long t = dat2long(args[0]);
  if (t == -1) {
    // The connector's time; without one, any negative time means the system clock.
    CBaseTrade* active = connector();
    if (active != nullptr) t = active->getStdTime();
  }
  CDate* date = new CDate(t);
  // Registered as PTR_DATE, so freePtr deletes the date after the run.
  meta->dump(date, PTR_DATE);
  // Only the exact text "UTC" changes the calendar; any other second argument leaves CDate's
  // default.
  if (args.size() == 2 && dat2str(args[1]) == "UTC") date->setCal(CDate::UTC);
  meta->push(date, "CDate");
}
