// Script value conversions.
#include "core/js/v8_conversions.h"

#include <limits>

#include "core/js/v8_throw.h"

const char* const kV8ObjectGone = "Object is no longer valid.";
// This text is used both when V8 refuses to make a string and when a std::string's size does not
// fit in an int.
const char* const kV8TextTooLong = "Text too long.";

namespace {

v8::Local<v8::String> makeString(v8::Isolate* isolate, const char* text, int length,
                                 v8::NewStringType type) {
  v8::Local<v8::String> result;
  // NewFromUtf8 gives an empty MaybeLocal when V8 cannot make the string, for example above its
  // maximum string length. That case becomes a C++ CV8Throw instead of an empty handle.
  if (!v8::String::NewFromUtf8(isolate, text, type, length).ToLocal(&result)) {
    throw CV8Throw(kV8TextTooLong);
  }
  return result;
}

}  // namespace

// Utf8Value holds a null pointer when its conversion failed, so callers always get a valid C
// string.
const char* sym2str(v8::String::Utf8Value& value) { return *value != nullptr ? *value : ""; }

std::string sym2str(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  // An empty handle has nothing to dereference, so it maps straight to an empty text.
  if (value.IsEmpty()) return std::string();
  v8::Local<v8::String> text;
  if (value->IsString()) {
    text = value.As<v8::String>();
  } else if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&text)) {
    return std::string();
  }
  // A short text (symbols, periods, names) is written in one pass into a buffer on the stack;
  // it is whole when every character went in.
  char buffer[64];
  int written = 0;
  // WriteUtf8 stops before a character that does not fit. For a 10-character ASCII text, written
  // is 10, which equals Length, so the 10 bytes are used. For 70 ASCII characters, only 64 are
  // written and the second pass runs.
  const int bytes = text->WriteUtf8(isolate, buffer, sizeof buffer, &written, v8::String::NO_NULL_TERMINATION);
  if (written == text->Length()) return std::string(buffer, static_cast<size_t>(bytes));
  // The second pass sizes the buffer exactly with Utf8Length, so nothing is cut off and no
  // terminator is needed.
  std::string out(static_cast<size_t>(text->Utf8Length(isolate)), '\0');
  text->WriteUtf8(isolate, &out[0], static_cast<int>(out.size()), nullptr, v8::String::NO_NULL_TERMINATION);
  return out;
}

v8::Local<v8::String> str2sym(v8::Isolate* isolate, const char* text, int length) {
  return makeString(isolate, text, length, v8::NewStringType::kNormal);
}

v8::Local<v8::String> str2sym(v8::Isolate* isolate, const std::string& text) {
  // A size above INT_MAX would turn negative when cast to int, and -1 means "up to the NUL", so
  // such a text is rejected before the cast.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) throw CV8Throw(kV8TextTooLong);
  return str2sym(isolate, text.data(), static_cast<int>(text.size()));
}

v8::Local<v8::String> str2sym2(v8::Isolate* isolate, const char* text, int length) {
  return makeString(isolate, text, length, v8::NewStringType::kInternalized);
}

int32_t toInt32(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  int32_t out;
  // Int32Value fails only when the value's own conversion throws. The script exception is left
  // pending and CV8Pending carries the failure up through C++.
  if (!value->Int32Value(isolate->GetCurrentContext()).To(&out)) throw CV8Pending();
  return out;
}

uint32_t toUint32(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  uint32_t out;
  // ToUint32 wraps modulo 2^32 and truncates: -1 gives 4294967295 and 3.7 gives 3.
  if (!value->Uint32Value(isolate->GetCurrentContext()).To(&out)) throw CV8Pending();
  return out;
}

double toNumber(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  double out;
  // Non-numeric text such as "abc" is not a failure. It yields NaN.
  if (!value->NumberValue(isolate->GetCurrentContext()).To(&out)) throw CV8Pending();
  return out;
}

// BooleanValue cannot throw and follows script truthiness: "" and 0 are false, while "0" is true.
bool toBool(v8::Isolate* isolate, v8::Local<v8::Value> value) { return value->BooleanValue(isolate); }

v8::Local<v8::Number> time2sym(v8::Isolate* isolate, time_t t) {
  // A double holds whole seconds exactly only up to 2^53 in magnitude.
  return v8::Number::New(isolate, static_cast<double>(t));
}

bool param_check(v8::Isolate* isolate, bool bad, const char* usage) {
  if (!bad) return false;
  // Callers must return right after a true result, so that no more native work runs while the
  // exception is pending.
  isolate->ThrowException(str2sym(isolate, std::string("Bad arguments.\nUsage: ") + usage));
  return true;
}
