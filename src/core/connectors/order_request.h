// The order record a simulated broker stores for a strategy's request: the request's side,
// amount, rate, stop and limit under the connector's own number, account and time.
#ifndef QUILLMAR_CORE_CONNECTORS_ORDER_REQUEST_H_
#define QUILLMAR_CORE_CONNECTORS_ORDER_REQUEST_H_

#include <string>

class CTblOrder;

// A new order (one reference, the caller's) copying the request's instrument, side, amount,
// rate, stop and limit with their kinds, its trailing minimum move as the trailing unit, and
// the given id, account (also the login id), offer id and time; no trade id.
CTblOrder* newOrderFromRequest(const CTblOrder& request, const std::string& orderId,
                               const std::string& accountId, const std::string& offerId,
                               long time);

#endif  // QUILLMAR_CORE_CONNECTORS_ORDER_REQUEST_H_
