// The virtual account's waiting-order text in an Order row's Reserve column.
#include "core/connectors/waiting_order.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/records/tbl_order.h"

namespace {

// Marks the text as this connector's; the numbers follow.
const char kPrefix[] = "wait:";

// The kinds with a name; the fill reads any other as a distance, as it reads kind 2.
int writtenKind(int kind) { return kind >= 0 && kind <= 3 ? kind : 2; }

// Reads one number up to the separator (or the end for 0) as the writer prints it: "%lld"
// within [low, high], so no sign but a minus, no blank, no leading zero and no "-0".
bool readNumber(const char** text, char separator, long long low, long long high,
                long long* out) {
  const char* begin = *text;
  const char* end = separator != 0 ? std::strchr(begin, separator) : begin + std::strlen(begin);
  if (end == nullptr || end == begin) return false;
  errno = 0;
  char* parsed = nullptr;
  const long long value = std::strtoll(begin, &parsed, 10);
  if (parsed != end || errno == ERANGE || value < low || value > high) return false;
  char printed[24];
  snprintf(printed, sizeof printed, "%lld", value);
  if (std::strlen(printed) != static_cast<size_t>(end - begin) ||
      std::strncmp(printed, begin, static_cast<size_t>(end - begin)) != 0) {
    return false;
  }
  *out = value;
  *text = separator != 0 ? end + 1 : end;
  return true;
}

}  // namespace

std::string waitingOrderText(const CTblOrder& order) {
  char text[96];
  // The step is a whole number of points (the request's trailing move): no radix, so no locale.
  snprintf(text, sizeof text, "%s%d;%d;%lld", kPrefix, writtenKind(order.getTypeStop()),
           writtenKind(order.getTypeLimit()), std::llround(order.getUntTrlMove()));
  return text;
}

bool isWaitingOrderText(const std::string& text) {
  return text.compare(0, std::strlen(kPrefix), kPrefix) == 0;
}

bool readWaitingOrderText(CTblOrder* order) {
  if (order == nullptr) return false;
  const std::string text = order->getReserve();
  if (!isWaitingOrderText(text)) return false;
  const char* p = text.c_str() + std::strlen(kPrefix);
  long long typeStop = 0;
  long long typeLimit = 0;
  // The engine's step is an int: a wider one would not survive the double it is kept in, nor
  // be written back as read.
  long long step = 0;
  if (!readNumber(&p, ';', 0, 3, &typeStop) || !readNumber(&p, ';', 0, 3, &typeLimit) ||
      !readNumber(&p, 0, INT_MIN, INT_MAX, &step) || p != text.c_str() + text.size()) {
    return false;
  }
  order->setTypeStop(static_cast<int>(typeStop));
  order->setTypeLimit(static_cast<int>(typeLimit));
  order->setUntTrlMove(static_cast<double>(step));
  return true;
}
