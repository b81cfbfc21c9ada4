// The developer command that runs script files once in a bare runner: no configuration, store
// or engine, only the global functions.
#ifndef QUILLMAR_CORE_JS_V8_TEST_COMMAND_H_
#define QUILLMAR_CORE_JS_V8_TEST_COMMAND_H_

#include <string>

// Runs the tab-separated files, each read as folder followed by its name, as modules of one
// runner, then ends V8 for the process. A file that cannot be read stops the reading with
// "Error reading '<name>'" on standard error; the files read before it still run. 0, or -1
// when a file could not be read.
int test_v8(const std::string& folder, const char* server, const char* files);

#endif  // QUILLMAR_CORE_JS_V8_TEST_COMMAND_H_
