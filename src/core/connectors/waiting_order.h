// What an Order row of the virtual account keeps beyond the table's columns: the stop and limit
// kinds and the trailing step, written into the row's Reserve text, so that an order still
// waiting for its fill when the daemon ended fills the same way after the next start.
#ifndef QUILLMAR_CORE_CONNECTORS_WAITING_ORDER_H_
#define QUILLMAR_CORE_CONNECTORS_WAITING_ORDER_H_

#include <string>

class CTblOrder;

// The Reserve text that carries the order's stop kind, limit kind and trailing step; a kind
// without a name (not 0 to 3) is written as 2, the distance the fill reads it as.
std::string waitingOrderText(const CTblOrder& order);

// Whether the text carries the mark waitingOrderText writes first (it may still be unreadable).
bool isWaitingOrderText(const std::string& text);

// Sets the order's stop kind, limit kind and trailing step from its Reserve text: true, or
// false with nothing changed when the text is not one waitingOrderText wrote (a row written
// before waiting orders were kept, or by another connector, or a text changed since), which
// includes a step outside an int.
bool readWaitingOrderText(CTblOrder* order);

#endif  // QUILLMAR_CORE_CONNECTORS_WAITING_ORDER_H_
