// Global functions for console output, number texts, folders, listings and PNG images.
#include <stdio.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/path_check.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_funs_support.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_throw.h"

namespace {

typedef const v8::FunctionCallbackInfo<v8::Value>& Info;

std::string text(Info info, int i) { return sym2str(info.GetIsolate(), info[i]); }

// Prints one piece of a _Print format with its argument (null when missing).
void printPiece(v8::Isolate* iso, const std::string& piece, const v8::Local<v8::Value>* arg) {
  // The piece is the text after a '%'. Its first letter is the conversion, for example "5.2f rest"
  // gives 'f' with the spec "5.2".
  size_t letter = 0;
  while (letter < piece.size() && !isalpha(static_cast<unsigned char>(piece[letter]))) ++letter;
  // A piece with no letter is dropped whole, including its text.
  if (letter == piece.size()) return;
  const char kind = piece[letter];
  const std::string spec = piece.substr(0, letter);
  // Only flags, a width and a precision may stand before the letter: anything else ("*", "$")
  // would make printf read values that were never passed.
  bool plain = true;
  // The scan accepts flags, then width digits, then an optional '.' with precision digits;
  // anything left over makes the spec not plain.
  size_t i = 0;
  while (i < spec.size() && strchr("-+ #0", spec[i]) != nullptr) ++i;
  while (i < spec.size() && isdigit(static_cast<unsigned char>(spec[i]))) ++i;
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    while (i < spec.size() && isdigit(static_cast<unsigned char>(spec[i]))) ++i;
  }
  if (i != spec.size()) plain = false;
  // With no argument, a spec that is not plain, or a letter other than d, o, x, e, f or s, the
  // conversion prints nothing. The text after the letter is still printed.
  if (arg != nullptr && plain) {
    const std::string conversion = "%" + spec + kind;
    if (kind == 'd') {
      printf(conversion.c_str(), toInt32(iso, *arg));
    } else if (kind == 'o' || kind == 'x') {
      // The int32 is reinterpreted as unsigned, so -1 prints as ffffffff with %x.
      printf(conversion.c_str(), static_cast<uint32_t>(toInt32(iso, *arg)));
    } else if (kind == 'e' || kind == 'f') {
      printf(conversion.c_str(), toNumber(iso, *arg));
    } else if (kind == 's') {
      printf(conversion.c_str(), sym2str(iso, *arg).c_str());
    }
  }
  fputs(piece.c_str() + letter + 1, stdout);
}

// Collects the bytes stb hands over.
void appendPng(void* context, void* data, int size) {
  // stb may call this more than once; each chunk is appended to the std::string passed as context.
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

void CV8Runner::fun_Print(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() < 1, "_Print(format, ...)")) return;
  std::string format = text(info, 0);
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    // Splits on every '%'. Piece 0 is the text before the first '%', and piece i pairs with
    // argument i. For example, "a=%d b=%s" gives "a=", "d b=" and "s".
    size_t sign = format.find('%', start);
    if (sign == std::string::npos) {
      pieces.push_back(format.substr(start));
      break;
    }
    pieces.push_back(format.substr(start, sign - start));
    start = sign + 1;
    // A trailing '%' ends the split without adding an empty piece.
    if (start == format.size()) break;
  }
  // An empty format prints nothing itself, and every argument goes to the trailing loop.
  if (format.empty()) pieces.clear();
  if (!pieces.empty()) fputs(pieces[0].c_str(), stdout);
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    v8::Local<v8::Value> arg;
    // Argument i pairs with piece i because info[0] is the format.
    if (static_cast<int>(i) < info.Length()) arg = info[static_cast<int>(i)];
    printPiece(iso, pieces[i], static_cast<int>(i) < info.Length() ? &arg : nullptr);
  }
  // Arguments beyond the pieces are each printed after a space. For example, "x=%d" with 3
  // arguments prints info[2] as " text".
  for (int i = static_cast<int>(pieces.size()); i < info.Length(); ++i) {
    printf(" %s", text(info, i).c_str());
  }
  fflush(stdout);
}

void CV8Runner::fun_Num2Str(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "_Num2Str(number) | _Num2Str(array)")) return;
  // An array gives an array of texts of the same length, capped at 1,000,000. A number or string
  // gives one text, and any other type returns undefined.
  if (info[0]->IsArray()) {
    v8::Local<v8::Array> array = info[0].As<v8::Array>();
    const uint32_t length = cappedLength(array, kMaxScriptElements, "_Num2Str");
    v8::Local<v8::Array> texts = v8::Array::New(iso, static_cast<int>(length));
    forEachElement(iso, array, length, [&](uint32_t i, v8::Local<v8::Value> element) {
      storeElement(iso, texts, i, str2sym(iso, CExtFun::dblToStr(toNumber(iso, element))));
      return true;
    });
    info.GetReturnValue().Set(texts);
  } else if (info[0]->IsString() || info[0]->IsNumber()) {
    info.GetReturnValue().Set(str2sym(iso, CExtFun::dblToStr(toNumber(iso, info[0]))));
  }
}

void CV8Runner::fun_WriteFile(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 3, "_WriteFile(filename, string, mode)")) return;
  if (m_pConfigInfo == nullptr) return;
  std::string name = text(info, 0), data = text(info, 1), mode = text(info, 2);
  // Only modes "1" and "2" are accepted; "2" passes true to openBelow.
  if (mode != "1" && mode != "2") {
    logError("Open mode[" + mode + "] error.");
    return;
  }
  // What a script writes stays below the temporary folder, and no link leads it out.
  FILE* file = CPathCheck::openBelow(m_pConfigInfo->getTmpAbsolutePath(), name, mode == "2");
  if (file == nullptr) {
    logError("Cannot open [" + name + "] for output.");
    return;
  }
  fwrite(data.data(), 1, data.size(), file);
  fclose(file);
}

void CV8Runner::fun_Mkdir(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_Mkdir(path)")) return;
  std::string path = text(info, 0);
  // The path goes through scriptPath, as the listing and PNG paths do.
  path = scriptPath(path);
  int rc = CExtFun::mkdir2(path.c_str());
  // On -1 the system error text is logged; the code is returned to the script either way.
  if (rc == -1) logError(CExtFun::getLastError());
  info.GetReturnValue().Set(rc);
}

void CV8Runner::fun_ListDir(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1 && info.Length() != 2, "_ListDir(dir, [filespec])")) return;
  std::string dir = text(info, 0);
  // Without a filespec, "*" is used.
  std::string spec = info.Length() == 2 ? text(info, 1) : "*";
  dir = scriptPath(dir);
  std::vector<std::string> names;
  // The process's working folder is shared by every thread, so the listed folder becomes the
  // runner's folder for relative names instead.
  if (CExtFun::getAllFileOfDir(dir.c_str(), spec.c_str(), names) >= 0) setScriptFolder(dir);
  // The array is returned whether or not the listing succeeded.
  info.GetReturnValue().Set(textArray(iso, names));
}

void CV8Runner::fun_WritePng(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 5, "_WritePng(img_path, img_data, height, width, channels)")) return;
  std::string path = text(info, 0);
  int height = toInt32(iso, info[2]);
  int width = toInt32(iso, info[3]);
  int channels = toInt32(iso, info[4]);
  // Set first, so every early return below answers 0.
  info.GetReturnValue().Set(0);
  // stb writes PNGs with 1 to 4 channels, so other channel counts are refused with 0.
  if (!info[1]->IsArray() || height < 1 || width < 1 || channels < 1 || channels > 4) return;
  // The size is computed in 64 bits before any element is read. For example, 4096 x 4096 x 4 =
  // 67,108,864 exceeds 16,777,216, so the call throws.
  const int64_t size = static_cast<int64_t>(height) * width * channels;
  if (size > kMaxScriptPixels) {
    throw CV8Throw("_WritePng: the image holds more than " + std::to_string(kMaxScriptPixels) + " bytes.");
  }
  v8::Local<v8::Array> array = info[1].As<v8::Array>();
  if (array->Length() < size) return;
  std::string pixels(static_cast<size_t>(size), '\0');
  forEachElement(iso, array, static_cast<uint32_t>(size), [&](uint32_t i, v8::Local<v8::Value> element) {
    // Only the low 8 bits of each element are kept, so 300 is stored as 44.
    pixels[i] = static_cast<char>(toUint32(iso, element) & 0xff);
    return true;
  });
  std::string png;
  // The row stride is width x channels bytes, and stb returns 0 on failure.
  if (stbi_write_png_to_func(appendPng, &png, width, height, channels, pixels.data(), width * channels) == 0) return;
  path = scriptPath(path);
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
  if (fclose(file) != 0) written = false;
  // Answers 1 only when every byte was written and the close succeeded.
  info.GetReturnValue().Set(written ? 1 : 0);
}
