// Script arrays of numbers. Boxing each number through the API cost more than everything else a
// strategy's indicator call does, so a longer list is copied in one step into a scratch
// Float64Array and turned into a plain array by a small function compiled in the context: its
// array literal has unboxed double elements of the list's capacity class, each overwritten in
// place, then the length is cut to the list's. Writes to own elements and the own length never
// reach a prototype, and typed-array reads never do either, so what a script changed on
// Array.prototype or Object.prototype cannot see or alter the result. Short and very long lists
// are made element by element.
#include "core/js/v8_number_array.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/js/v8_conversions.h"
#include "core/js/v8_throw.h"

namespace {

// Below this many numbers the call into the script costs more than boxing them; above the most,
// the literal would be too large to keep.
constexpr size_t kMinCopied = 16;
constexpr size_t kMaxCopied = 16384;
// Capacity classes: eight per doubling of the length (at most an eighth left over, which the
// length cut drops), each an array literal of its own.
constexpr int kStepsPerDoubling = 8;
// Context embedder-data slots of the scratch array and of each class's maker (0 is the
// debugger's).
constexpr int kScratchSlot = 8;
constexpr int kFirstMakerSlot = kScratchSlot + 1;

// The capacity class of count numbers (kMinCopied <= count <= kMaxCopied): its index and its
// capacity, the least multiple of a power of two at least count.
struct CapacityClass {
  int index;
  size_t capacity;
};

constexpr CapacityClass capacityOf(size_t count) {
  int doubling = 0;
  while ((kMinCopied << (doubling + 1)) <= count) ++doubling;
  const size_t step = (kMinCopied << doubling) / kStepsPerDoubling;
  const size_t steps = (count + step - 1) / step;  // kStepsPerDoubling .. 2 * kStepsPerDoubling
  return {doubling * kStepsPerDoubling + static_cast<int>(steps) - kStepsPerDoubling, steps * step};
}

constexpr int kLastSlot = kFirstMakerSlot + capacityOf(kMaxCopied).index;
static_assert(capacityOf(kMaxCopied).capacity == kMaxCopied && capacityOf(kMaxCopied - 1).index == capacityOf(kMaxCopied).index,
              "the longest list has the last class");

v8::Local<v8::Array> boxedArray(v8::Isolate* iso, const std::vector<double>& values) {
  // Made with its elements in one step: no lookup per index, and no prototype's setter is
  // reached. The handles' storage is kept per thread.
  thread_local std::vector<v8::Local<v8::Value>> elements;
  elements.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) elements[i] = v8::Number::New(iso, values[i]);
  v8::Local<v8::Array> array = v8::Array::New(iso, elements.data(), elements.size());
  elements.clear();
  return array;
}

// The maker of a capacity class in the context, compiled on first use.
v8::Local<v8::Function> maker(v8::Isolate* iso, v8::Local<v8::Context> context, CapacityClass cls) {
  v8::Local<v8::Value> held = context->GetEmbedderData(kFirstMakerSlot + cls.index);
  if (held->IsFunction()) return held.As<v8::Function>();
  const size_t capacity = cls.capacity;
  std::string source = "(function (t, n) {\n'use strict';\nvar a = [.5";
  source.reserve(source.size() + 2 * capacity + 96);
  for (size_t i = 1; i < capacity; ++i) source += ",0";
  // Four elements a step: the loop's own checks cost more than the copy.
  source +=
      "];\nvar i = 0;\nfor (; i + 4 <= n; i += 4) {\na[i] = t[i]; a[i + 1] = t[i + 1]; a[i + 2] = t[i + 2]; "
      "a[i + 3] = t[i + 3];\n}\nfor (; i < n; ++i) a[i] = t[i];\nif (n !== a.length) a.length = n;\nreturn a;\n})";
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> made;
  if (!v8::Script::Compile(context, str2sym(iso, source)).ToLocal(&script) || !script->Run(context).ToLocal(&made)) {
    throw CV8Pending();
  }
  if (!made->IsFunction()) throw CV8Throw("Cannot make a number array.");
  context->SetEmbedderData(kFirstMakerSlot + cls.index, made);
  return made.As<v8::Function>();
}

// The context's scratch array, grown to hold count numbers.
v8::Local<v8::Float64Array> scratch(v8::Isolate* iso, v8::Local<v8::Context> context, size_t count) {
  v8::Local<v8::Value> held = context->GetEmbedderData(kScratchSlot);
  if (held->IsFloat64Array() && held.As<v8::Float64Array>()->Length() >= count) return held.As<v8::Float64Array>();
  size_t capacity = kMinCopied;
  while (capacity < count) capacity <<= 1;
  v8::Local<v8::Float64Array> made =
      v8::Float64Array::New(v8::ArrayBuffer::New(iso, capacity * sizeof(double)), 0, capacity);
  context->SetEmbedderData(kScratchSlot, made);
  return made;
}

v8::Local<v8::Array> copiedArray(v8::Isolate* iso, const std::vector<double>& values) {
  v8::Local<v8::Context> context = iso->GetCurrentContext();
  // Reading a slot the context does not have yet would read past its data.
  if (context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kLastSlot)) {
    context->SetEmbedderData(kLastSlot, v8::Undefined(iso));
  }
  v8::Local<v8::Function> make = maker(iso, context, capacityOf(values.size()));
  v8::Local<v8::Float64Array> numbers = scratch(iso, context, values.size());
  double* out = static_cast<double*>(numbers->Buffer()->Data()) + numbers->ByteOffset() / sizeof(double);
  // One NaN, as the API's numbers give.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (size_t i = 0; i < values.size(); ++i) out[i] = std::isnan(values[i]) ? nan : values[i];
  v8::Local<v8::Value> argv[] = {numbers, v8::Integer::NewFromUnsigned(iso, static_cast<uint32_t>(values.size()))};
  v8::Local<v8::Value> made;
  if (!make->Call(context, v8::Undefined(iso), 2, argv).ToLocal(&made)) throw CV8Pending();
  return made.As<v8::Array>();
}

}  // namespace

v8::Local<v8::Array> numberArray(v8::Isolate* iso, const std::vector<double>& values) {
  v8::EscapableHandleScope scope(iso);
  const bool copied = values.size() >= kMinCopied && values.size() <= kMaxCopied;
  return scope.Escape(copied ? copiedArray(iso, values) : boxedArray(iso, values));
}
