// A failure inside a script callback that the script should see as a thrown string: the
// callback guard turns it into the script exception carrying exactly this text.
#ifndef QUILLMAR_CORE_JS_V8_THROW_H_
#define QUILLMAR_CORE_JS_V8_THROW_H_

#include <stdexcept>
#include <string>

class CV8Throw : public std::runtime_error {
 public:
  explicit CV8Throw(const std::string& text) : std::runtime_error(text) {}
};

// A script exception is already pending (a conversion threw): the callback just returns.
class CV8Pending {};

// Text of the exception thrown when a script uses an object whose native side is gone.
extern const char* const kV8ObjectGone;
// Text of the exception thrown for a string the engine cannot hold.
extern const char* const kV8TextTooLong;

#endif  // QUILLMAR_CORE_JS_V8_THROW_H_
