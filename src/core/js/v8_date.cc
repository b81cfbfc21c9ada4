// Members of date objects.
#include "core/js/v8_date.h"

#include <string>

#include "core/js/v8_conversions.h"
#include "core/js/v8_guard.h"

namespace {

// This format is used both by toString() with no arguments and by toString(calKind) with only a
// calendar kind.
const char kDefaultFormat[] = "%Y/%m/%d %H:%M:%S";

CDate* self(const v8::Local<v8::Object>& holder) {
  // unwrap gives the CV8Date wrapper, and its m_pObject is the CDate it owns.
  return CV8Wrappable<CDate>::unwrap<CV8Date>(holder)->m_pObject;
}

// The template lets accessor callbacks (PropertyCallbackInfo) and method callbacks
// (FunctionCallbackInfo) share one lookup through Holder().
template <typename Info>
CDate* self(const Info& info) {
  return self(info.Holder());
}

void getTime(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(time2sym(info.GetIsolate(), self(info)->getTime()));
}

void setTime(v8::Local<v8::String>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info) {
  CDate* date = self(info);
  // The assigned value goes through ToUint32, so date.time = -1 stores 4294967295. The time is
  // always taken as UTC.
  date->setTime(static_cast<long>(toUint32(info.GetIsolate(), value)), CDate::UTC);
}

// The read-only calendar fields, local time.
template <int (CDate::*Field)() const>
void getField(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  // Each instantiation below binds one const CDate member returning int, and the int is set
  // directly as the script return value.
  info.GetReturnValue().Set((self(info)->*Field)());
}

void addTime(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "addTime(time)")) return;
  CDate* date = self(info);
  const int32_t seconds = toInt32(iso, info[0]);
  // addTime leaves this date unchanged and returns a new date object owning a heap copy. The
  // seconds go through ToInt32, so addTime(-60) gives a date one minute earlier.
  v8::Local<v8::Object> later = CV8Date::create(iso, new CDate(*date + static_cast<long>(seconds)));
  if (!later.IsEmpty()) info.GetReturnValue().Set(later);
}

void addinTime(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "addinTime(time)")) return;
  CDate* date = self(info);
  *date += static_cast<long>(toInt32(iso, info[0]));
}

void getTimeOf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  // This is registered under the script name getTime, next to the time accessor. It takes a
  // time-kind text that is passed on to CDate::getTime.
  if (param_check(iso, info.Length() != 1, "getTime(timeKind)")) return;
  CDate* date = self(info);
  info.GetReturnValue().Set(time2sym(iso, date->getTime(sym2str(iso, info[0]))));
}

void setTimeOf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 2, "setTime(time, timeKind)")) return;
  CDate* date = self(info);
  const uint32_t seconds = toUint32(iso, info[0]);
  // The seconds are converted before the kind text, so if that conversion throws CV8Pending the
  // date is left untouched.
  date->setTime(static_cast<long>(seconds), sym2str(iso, info[1]));
}

void getWeekLastDateTime(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 0, "getWeekLastDateTime()")) return;
  // It returns the seconds of the week's last date-time as a number, not a date object.
  info.GetReturnValue().Set(time2sym(iso, self(info)->getWeekLastDateTime().getTime()));
}

void toString(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() > 2, "toString() | toString(calKind) | toString(calKind, format)")) return;
  CDate* date = self(info);
  std::string text;
  if (info.Length() == 0) {
    // With no arguments, the text uses the local calendar and the default format. With one
    // argument, it uses the named calendar and the default format. With two, it uses both given
    // values.
    text = date->toString(CDate::LOCAL, kDefaultFormat);
  } else {
    const std::string cal = sym2str(iso, info[0]);
    const std::string format = info.Length() == 2 ? sym2str(iso, info[1]) : std::string(kDefaultFormat);
    // The format is kept in a std::string so that its c_str stays valid for the whole toString
    // call.
    text = date->toString(cal, format.c_str());
  }
  info.GetReturnValue().Set(str2sym(iso, text));
}

}  // namespace

v8::Local<v8::Object> CV8Date::create(v8::Isolate* isolate, CDate* date) {
  // create returns wrap's handle unchanged, so an empty result reaches callers, and every caller
  // shown checks it before setting it.
  return wrap(isolate, new CV8Date(date));
}

void CV8Date::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  // time is the only accessor given a setter. year through week are all read-only.
  cls.accessor(isolate, "time", guardedGetter<getTime>, guardedSetter<setTime>);
  cls.accessor(isolate, "year", guardedGetter<getField<&CDate::getYear>>);
  cls.accessor(isolate, "month", guardedGetter<getField<&CDate::getMonth>>);
  cls.accessor(isolate, "day", guardedGetter<getField<&CDate::getDay>>);
  cls.accessor(isolate, "hour", guardedGetter<getField<&CDate::getHour>>);
  cls.accessor(isolate, "min", guardedGetter<getField<&CDate::getMin>>);
  cls.accessor(isolate, "sec", guardedGetter<getField<&CDate::getSec>>);
  cls.accessor(isolate, "week", guardedGetter<getField<&CDate::getWeek>>);
  cls.method(isolate, "addTime", guardedFunction<addTime>);
  cls.method(isolate, "addinTime", guardedFunction<addinTime>);
  // The methods getTime and setTime live on the same template as the time accessor under different
  // names, so they do not clash.
  cls.method(isolate, "getTime", guardedFunction<getTimeOf>);
  cls.method(isolate, "setTime", guardedFunction<setTimeOf>);
  cls.method(isolate, "getWeekLastDateTime", guardedFunction<getWeekLastDateTime>);
  cls.method(isolate, "toString", guardedFunction<toString>);
}
