// Members of tag objects. Searches return views of elements of the same tree.
#include "core/js/v8_tag.h"

#include <string>
#include <vector>

#include "core/js/v8_conversions.h"
#include "core/js/v8_guard.h"
#include "core/js/v8_property.h"

namespace {

// Serves both the accessors and the methods, since each kind of callback info carries the script
// object that the native element is read from.
template <typename Info>
CTag* self(const Info& info) {
  return nativeOf<CV8Tag>(info);
}

// name and value read the element's own fields on every access, so the script always sees the
// current text.
void getName(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(str2sym(info.GetIsolate(), self(info)->m_sName));
}

void getValue(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(str2sym(info.GetIsolate(), self(info)->m_sValue));
}

// Hands a found element back as a tag object that does not own it; undefined when none.
void returnTag(const v8::FunctionCallbackInfo<v8::Value>& info, CTag* found) {
  // Leaving the return value unset gives the script undefined, both when the search found nothing
  // and when the object could not be made.
  if (found == nullptr) return;
  // own is false, so the element stays owned by its tree and collecting the view never deletes it.
  v8::Local<v8::Object> object = CV8Tag::create(info.GetIsolate(), found, false);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

void hasAttr(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  // param_check receives the failing condition and the usage text; when it reports a failure, the
  // callback returns with no result.
  if (param_check(iso, info.Length() != 1, "hasAttr(key)")) return;
  CTag* tag = self(info);
  info.GetReturnValue().Set(tag->hasTagAttr(sym2str(iso, info[0])));
}

void getAttr(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "getAttr(key)")) return;
  CTag* tag = self(info);
  // An absent attribute yields the empty default passed to getTagAttr.
  info.GetReturnValue().Set(str2sym(iso, tag->getTagAttr(sym2str(iso, info[0]), "")));
}

void setAttr(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 2, "setAttr(key, value)")) return;
  CTag* tag = self(info);
  // The key is converted into a named local first because C++ leaves the order of argument
  // evaluation unspecified; this ensures info[0] is converted before info[1]. The searches below
  // do the same.
  const std::string key = sym2str(iso, info[0]);
  // Nothing is returned, so the script sees undefined.
  tag->setTagAttr(key, sym2str(iso, info[1]));
}

void getTag(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 2, "getTag(name, value)")) return;
  CTag* tag = self(info);
  const std::string name = sym2str(iso, info[0]);
  returnTag(info, tag->getTag(name, sym2str(iso, info[1])));
}

void getTagByNames(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() < 1, "getTagByNames(name1, ...)")) return;
  CTag* tag = self(info);
  std::vector<std::string> names;
  // Every argument is converted in order, so getTagByNames(a, b, c) passes the names a, b, c.
  for (int i = 0; i < info.Length(); ++i) names.push_back(sym2str(iso, info[i]));
  returnTag(info, tag->getTagByNames(names));
}

void getTagByValue(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "getTagByValue(value)")) return;
  CTag* tag = self(info);
  returnTag(info, tag->getTagByValue(sym2str(iso, info[0])));
}

void getTagByAttr(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 3, "getTagByAttr(name, key, value)")) return;
  CTag* tag = self(info);
  const std::string name = sym2str(iso, info[0]);
  const std::string key = sym2str(iso, info[1]);
  returnTag(info, tag->getTagByAtti(name, key, sym2str(iso, info[2])));
}

}  // namespace

v8::Local<v8::Object> CV8Tag::create(v8::Isolate* isolate, CTag* tag, bool own) {
  return wrap(isolate, new CV8Tag(tag, own));
}

void CV8Tag::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  // name and value are read-only accessors; everything else is a method of the shared object
  // template.
  cls.accessor(isolate, "name", guardedGetter<getName>);
  cls.accessor(isolate, "value", guardedGetter<getValue>);
  cls.method(isolate, "hasAttr", guardedFunction<hasAttr>);
  cls.method(isolate, "getAttr", guardedFunction<getAttr>);
  cls.method(isolate, "setAttr", guardedFunction<setAttr>);
  cls.method(isolate, "getTag", guardedFunction<getTag>);
  cls.method(isolate, "getTagByNames", guardedFunction<getTagByNames>);
  cls.method(isolate, "getTagByValue", guardedFunction<getTagByValue>);
  cls.method(isolate, "getTagByAttr", guardedFunction<getTagByAttr>);
}
