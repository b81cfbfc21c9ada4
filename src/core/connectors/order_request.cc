// Builds the stored order of a simulated broker from a strategy's request.
#include "core/connectors/order_request.h"

#include "core/records/tbl_order.h"

CTblOrder* newOrderFromRequest(const CTblOrder& request, const std::string& orderId,
                               const std::string& accountId, const std::string& offerId,
                               long time) {
  // The new order's one reference is the caller's. The request is only read: its own id, account
  // and time never reach the result, which takes the given id, account, offer id and time instead.
  CTblOrder* made = new CTblOrder();
  made->setOrderID(orderId.c_str());
  made->setAccountID(accountId.c_str());
  made->setOfferID(offerId.c_str());
  made->setInstrument(request.getInstrument().c_str());
  made->setBS(request.getBS().c_str());
  made->setAmount(request.getAmount());
  made->setRate(request.getRate());
  made->setTypeStop(request.getTypeStop());
  made->setTypeLimit(request.getTypeLimit());
  made->setStop(request.getStop());
  made->setLimit(request.getLimit());
  made->setTime(time);
  // The request's trailing minimum move becomes the trailing unit, widened to a double.
  made->setUntTrlMove(static_cast<double>(request.getTrlMinMove()));
  // The login id is the account id, not the request's.
  made->setLoginId(accountId.c_str());
  return made;
}
