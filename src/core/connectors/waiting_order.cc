// The virtual account's waiting-order text in an Order row's Reserve column.
#include "core/connectors/waiting_order.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/records/tbl_order.h"

namespace {

// Marks the text as this connector's; the numbers follow.
const char kPrefix[] = "wait:";

}  // namespace

std::string waitingOrderText(const CTblOrder& order) {
  char text[96];
  // The step is a whole number of points (the request's trailing move): no radix, so no locale.
  snprintf(text, sizeof text, "%s%d;%d;%lld", kPrefix, order.getTypeStop(), order.getTypeLimit(),
           std::llround(order.getUntTrlMove()));
  return text;
}

bool readWaitingOrderText(CTblOrder* order) {
  if (order == nullptr) return false;
  const std::string text = order->getReserve();
  const size_t prefix = std::strlen(kPrefix);
  if (text.compare(0, prefix, kPrefix) != 0) return false;
  int typeStop = 0;
  int typeLimit = 0;
  long long step = 0;
  int used = 0;
  if (sscanf(text.c_str() + prefix, "%d;%d;%lld%n", &typeStop, &typeLimit, &step, &used) != 3 ||
      text.size() != prefix + static_cast<size_t>(used)) {
    return false;
  }
  order->setTypeStop(typeStop);
  order->setTypeLimit(typeLimit);
  order->setUntTrlMove(static_cast<double>(step));
  return true;
}
