// The wrapper framework: per-call objects freed by the collector and by clearDump, objects kept
// past their call, foreign receivers, native exceptions and the conversions.
#include "core/js/v8_wrappable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/js/tests/js_test_support.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_date.h"
#include "core/js/v8_file.h"
#include "core/js/v8_price_bar.h"
#include "core/js/v8_throw.h"

namespace {

// Native function that returns a wrapped price bar with askClose 1.25, or nothing when create
// gives an empty handle.
void makeBar(const v8::FunctionCallbackInfo<v8::Value>& info) {
  CTblPriceBar* bar = new CTblPriceBar();
  bar->setAskClose(1.25);
  v8::Local<v8::Object> object = CV8PriceBar::create(info.GetIsolate(), bar);
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// A C++ exception thrown out of a callback; NativeExceptionBecomesAScriptException shows it
// arriving in the script as "Internal error: boom" and in the log.
void throwNative(const v8::FunctionCallbackInfo<v8::Value>&) { throw std::runtime_error("boom"); }

// Counts the entries of /proc/self/fd. The listing holds a descriptor of its own while it runs,
// but it does so on every call, so differences between two counts stay exact.
size_t openDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class WrappableTest : public JsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(configure("<script/>"));
    // Registers the two wrapper constructors and the two native helpers above as globals for the
    // scripts.
    ASSERT_EQ(0, start({{"_CDate", CV8Runner::CDateConstructor},
                        {"_CFile", CV8Runner::CFileConstructor},
                        {"_Bar", makeBar},
                        {"_Throw", throwNative}}));
  }
};

TEST_F(WrappableTest, CollectedDateLosesItsValueAtOnceAndItsWrapperAtTheNextDate) {
  // The date is made inside a function and not kept, so nothing in the script refers to it once
  // the call returns.
  ASSERT_EQ("1", eval("(function () { _CDate(5); })(); return 1;"));
  ASSERT_EQ(1u, CV8Date::object_dump_.size());
  // A collection may already have run during the call; the forced one below makes sure.
  CV8Date* dropped = CV8Date::object_dump_[0];
  {
    v8::Isolate* isolate = CV8Runner::getIsolate();
    // The isolate is entered only for the forced collection and left again before the next eval.
    v8::Isolate::Scope isolateScope(isolate);
    isolate->LowMemoryNotification();
  }
  ASSERT_EQ(1u, CV8Date::object_dump_.size());
  // The collected wrapper stays in object_dump_ with its value already gone, and bit 0x2 of
  // dumpObjFlags marks that the dump has something to sweep.
  EXPECT_TRUE(dropped->m_bCollected);
  EXPECT_EQ(nullptr, dropped->m_pObject);
  EXPECT_NE(0u, CV8Wrappable<CDate>::dumpObjFlags & 0x2);

  ASSERT_EQ("7", eval("var kept = _CDate(7); return kept.time;"));
  // Making the next date swept the collected wrapper, so the single entry is now the live one, and
  // the flag is cleared.
  ASSERT_EQ(1u, CV8Date::object_dump_.size());
  EXPECT_FALSE(CV8Date::object_dump_[0]->m_bCollected);
  EXPECT_EQ(0u, CV8Wrappable<CDate>::dumpObjFlags & 0x2);

  CV8Runner::idleNotification();
  // idleNotification empties the dump even though the global kept still refers to its date.
  EXPECT_TRUE(CV8Date::object_dump_.empty());
}

TEST_F(WrappableTest, FileLeftOpenIsClosedWhenTheCallEnds) {
  const size_t before = openDescriptors();
  const std::string path = m_dir.file("left-open.txt");
  // open returns 0 and write returns the 4 bytes written; the file is not closed by the script.
  ASSERT_EQ("0,4", eval("var f = _CFile('" + path + "'); return f.open('w') + ',' + f.write('data');"));
  EXPECT_EQ(before + 1, openDescriptors());
  CV8Runner::idleNotification();
  EXPECT_TRUE(CV8File::object_dump_.empty());
  EXPECT_EQ(before, openDescriptors());
}

TEST_F(WrappableTest, ObjectsKeptPastTheirCallThrow) {
  // Assigned without var, so the objects outlive the call as globals.
  ASSERT_EQ("1", eval("keptDate = _CDate(0); keptFile = _CFile('x'); keptBar = _Bar(); return 1;"));
  CV8Runner::idleNotification();
  const char* uses[] = {"return keptDate.year;", "return keptDate.toString();", "keptDate.time = 5;",
                        "return keptFile.open();", "return keptBar.askClose;", "return keptBar.toString();"};
  // After idleNotification each method, accessor and setter on these objects throws instead of
  // reaching freed native data.
  for (const char* use : uses) EXPECT_EQ("threw: Object is no longer valid.", eval(use)) << use;
  // Fresh objects of the same classes still work.
  EXPECT_EQ("1970", eval("return _CDate(0).year;"));
}

TEST_F(WrappableTest, ForeignReceivers) {
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"return _CDate(0).addTime.call({}, 1);", "threw: TypeError: Illegal invocation"},
      {"return _CDate(0).toString.call(_Bar());", "threw: TypeError: Illegal invocation"},
      {"return _Bar().toString.call(_CDate(0));", "threw: TypeError: Illegal invocation"},
      {"return Object.create(_CDate(0)).toString();", "threw: TypeError: Illegal invocation"},
      {"return _CFile('x').close.call(Object.create(_CFile('y')));", "threw: TypeError: Illegal invocation"},
      // Accessors read the object that holds them, whatever the receiver.
      {"return Reflect.get(_CDate(0), 'year', {});", "1970"},
      {"return Reflect.get(_Bar(), 'askClose', _CDate(0));", "1.25"},
      {"return Object.create(_Bar()).askClose;", "1.25"},
      {"var d = _CDate(0); Reflect.set(d, 'time', 60, _Bar()); return d.time;", "60"},
  };
  // Methods accept only a receiver of their own wrapper class, not even an object whose prototype
  // is one. Accessors, by contrast, read the wrapper that holds them, whatever receiver is passed.
  for (const Case& c : cases) EXPECT_EQ(c.expected, eval(c.body)) << c.body;
}

TEST_F(WrappableTest, NativeExceptionBecomesAScriptException) {
  clearLog();
  EXPECT_EQ("caught Internal error: boom", eval("try { _Throw(); } catch (e) { return 'caught ' + e; }"));
  EXPECT_EQ(std::vector<std::string>({"[ERROR] Internal error: boom"}), logLines());
}

TEST_F(WrappableTest, Conversions) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  v8::Isolate::Scope isolateScope(isolate);
  v8::HandleScope handleScope(isolate);
  // Entered so that Compile, Run and GetCurrentContext below have a context.
  v8::Context::Scope contextScope(m_context.Get(isolate));
  EXPECT_EQ("1.5", sym2str(isolate, v8::Number::New(isolate, 1.5)));
  EXPECT_EQ("true", sym2str(isolate, v8::True(isolate)));
  // An empty handle converts to an empty text.
  EXPECT_EQ("", sym2str(isolate, v8::Local<v8::Value>()));
  EXPECT_EQ("häh", sym2str(isolate, str2sym(isolate, "häh")));
  // The length argument cuts "abc" to its first two bytes.
  EXPECT_EQ("ab", sym2str(isolate, str2sym(isolate, "abc", 2)));
  EXPECT_EQ("name", sym2str(isolate, str2sym2(isolate, "name")));
  // Script texts of every shape read as the engine's own UTF-8 form of them: an embedded NUL, a
  // lone surrogate, a text past the short-string buffer, characters and pairs at its end, a cons
  // string, an object's text.
  const char* scripts[] = {"'a\\0b'", "'x\\uD800y'", "'\\u20AC'.repeat(40)", "'ab' + String(Math.PI)",
                           "'a'.repeat(60) + '\\uD83D\\uDE00'", "'a'.repeat(61) + '\\uD83D\\uDE00'",
                           "'a'.repeat(61) + '\\uD800'", "'a'.repeat(62) + '\\u00E9'", "'a'.repeat(63) + '\\u00E9'",
                           "'a'.repeat(64)", "'a'.repeat(65)",
                           "({ toString: function () { return 'obj'; } })", "''"};
  for (const char* script : scripts) {
    v8::Local<v8::Value> value =
        v8::Script::Compile(m_context.Get(isolate), str2sym(isolate, script)).ToLocalChecked()
            ->Run(m_context.Get(isolate)).ToLocalChecked();
    v8::String::Utf8Value utf8(isolate, value);
    // The expected text comes from v8::String::Utf8Value, so sym2str must match the engine's own
    // UTF-8 byte for byte, including embedded NULs.
    EXPECT_EQ(std::string(*utf8, utf8.length()), sym2str(isolate, value)) << script;
  }
  // With an explicit length the NUL inside the text is kept, so all 3 bytes come back.
  EXPECT_EQ(std::string("a\0b", 3), sym2str(isolate, str2sym(isolate, "a\0b", 3)));
  // Past the engine's limit: an exception for the script, never an abort. The length is refused
  // before any byte is read.
  try {
    // The source is a single byte, so the refusal must come from the length alone.
    str2sym(isolate, "x", v8::String::kMaxLength + 1);
    ADD_FAILURE() << "no exception";
  } catch (const CV8Throw& e) {
    EXPECT_STREQ("Text too long.", e.what());
  }
  {
    v8::TryCatch tryCatch(isolate);
    // With false, param_check throws nothing and returns false; with true, it throws "Bad
    // arguments." plus the usage text and returns true.
    EXPECT_FALSE(param_check(isolate, false, "f(x)"));
    EXPECT_FALSE(tryCatch.HasCaught());
    EXPECT_TRUE(param_check(isolate, true, "f(x)"));
    ASSERT_TRUE(tryCatch.HasCaught());
    EXPECT_EQ("Bad arguments.\nUsage: f(x)", sym2str(isolate, tryCatch.Exception()));
  }
  {
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> throwing =
        v8::Script::Compile(isolate->GetCurrentContext(), str2sym(isolate, "({ toString() { throw 'nope'; } })"))
            .ToLocalChecked()
            ->Run(isolate->GetCurrentContext())
            .ToLocalChecked();
    // When toString throws, the result is empty and the exception is left pending in tryCatch.
    EXPECT_EQ("", sym2str(isolate, throwing));
    ASSERT_TRUE(tryCatch.HasCaught());
    EXPECT_EQ("nope", sym2str(isolate, tryCatch.Exception()));
  }
}

TEST(DumpWeakObjTest, DeletesOnlyCollectedWrappersOnceFlagged) {
  std::vector<CV8Date*> dump = {new CV8Date(new CDate(1L)), new CV8Date(new CDate(2L)), new CV8Date(new CDate(3L))};
  dump[1]->m_bCollected = true;
  // Not flagged yet: nothing happens.
  dumpWeakObj(dump, 0x2);
  EXPECT_EQ(3u, dump.size());
  CV8Wrappable<CDate>::dumpObjFlags |= 0x2;
  dumpWeakObj(dump, 0x2);
  // Only the collected middle wrapper goes; the other two keep their order, the vector shrinks to
  // fit, and the flag bit is cleared.
  ASSERT_EQ(2u, dump.size());
  EXPECT_EQ(1L, dump[0]->m_pObject->getTime());
  EXPECT_EQ(3L, dump[1]->m_pObject->getTime());
  EXPECT_EQ(2u, dump.capacity());
  EXPECT_EQ(0u, CV8Wrappable<CDate>::dumpObjFlags & 0x2);
  for (CV8Date* wrapper : dump) wrapper->m_bCollected = true;
  CV8Wrappable<CDate>::dumpObjFlags |= 0x2;
  // With every wrapper collected, the vector ends empty and gives up its storage.
  dumpWeakObj(dump, 0x2);
  EXPECT_TRUE(dump.empty());
  EXPECT_EQ(0u, dump.capacity());
}

}  // namespace
