// The developer command that runs script files once in a bare runner.
#include "core/js/v8_test_command.h"

#include <stdio.h>

#include <vector>

#include "common/ext_fun.h"
#include "core/js/pelmora.h"
#include "core/js/v8_runner.h"

int test_v8(const std::string& folder, const char* server, const char* files) {
  int result = 0;
  CPelmora pelmora;
  pelmora.initPelmora("cpu");
  // The serving client is made only for a non-empty server, but destoryTfServingClient is called
  // at the end either way.
  if (server != nullptr && *server != '\0') pelmora.createTfServingClient(server);
  CV8Runner::initialize();
  v8::Isolate* iso = CV8Runner::getIsolate();
  if (iso != nullptr) {
    v8::Isolate::Scope isolateScope(iso);
    v8::HandleScope handleScope(iso);
    CV8Runner runner(nullptr, nullptr, nullptr);
    v8::Local<v8::Context> context = runner.createRunnerContext(iso);
    v8::Context::Scope contextScope(context);
    std::vector<std::string> names;
    CExtFun::splitStr(files != nullptr ? files : "", "\t", names, false);
    std::vector<std::string> read;
    for (const std::string& name : names) {
      // The path is plain concatenation, so folder needs its own trailing separator: "scripts/"
      // and "a.js" give "scripts/a.js".
      v8::Local<v8::String> source = runner.readFile(iso, (folder + name).c_str());
      if (source.IsEmpty()) {
        fprintf(stderr, "Error reading '%s'\n", name.c_str());
        result = -1;
        break;
      }
      read.push_back(name);
      v8::String::Utf8Value text(iso, source);
      // A failed conversion stores an empty source; passing the length keeps any embedded NUL
      // bytes.
      runner.m_mapModuleSource[name] = *text != nullptr ? std::string(*text, text.length()) : std::string();
    }
    // Only the modules read are run.
    runner.m_vecModuleName = read;
    // runMain runs even when the first file failed, with an empty module list.
    runner.runMain(iso);
    CV8Runner::idleNotification();
  }
  // dispose runs even when no isolate was obtained.
  CV8Runner::dispose();
  pelmora.destoryTfServingClient();
  return result;
}
