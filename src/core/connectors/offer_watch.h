// Tells a paper account that the prices it trades on stand still: the live daemon that
// publishes them may have stopped, and the account would trade on frozen prices unawares.
#ifndef QUILLMAR_CORE_CONNECTORS_OFFER_WATCH_H_
#define QUILLMAR_CORE_CONNECTORS_OFFER_WATCH_H_

#include <string>

class COfferWatch {
 public:
  enum Event { NONE, FROZEN, MOVED };

  // Market-hour seconds without a price change that count as frozen.
  static constexpr long kFrozenSeconds = 300;

  COfferWatch();

  // Takes one pass's prices (a text that changes whenever a price does) at now (UTC seconds);
  // open tells whether the market is open then, since closed hours do not count. FROZEN once
  // the prices have stood still for kFrozenSeconds of market hours, MOVED at the first change
  // after that, NONE otherwise.
  Event observe(const std::string& prices, long now, bool open);

 private:
  // The prices last seen and since when they stand still (in market hours).
  std::string m_sPrices;
  long m_tSince;
  bool m_bSeen;
  // Set by FROZEN, cleared by MOVED.
  bool m_bFrozen;
};

#endif  // QUILLMAR_CORE_CONNECTORS_OFFER_WATCH_H_
