// Tells a paper account that the live daemon feeding its offer block has stopped writing it:
// the prices there would stand still and the account would trade on them unawares. Quiet
// prices from a feed that still writes are no stop.
#ifndef QUILLMAR_CORE_CONNECTORS_OFFER_WATCH_H_
#define QUILLMAR_CORE_CONNECTORS_OFFER_WATCH_H_

#include <string>

class COfferWatch {
 public:
  enum Event { NONE, FROZEN, MOVED };

  // Market-hour seconds without a write by a feed that still runs that count as a stop.
  static constexpr long kFrozenSeconds = 300;

  // What one pass saw of the offer block.
  struct Sight {
    long now = 0;            // UTC seconds of the pass
    long weekOpened = 0;     // when the market week at now opened (UTC); 0 while closed
    bool writerRuns = true;  // the daemon that writes the block still holds it
    std::string written;     // changes whenever the feed writes (server time, offers)
    long lastQuote = 0;      // time of the newest offer in the block (UTC)
  };

  COfferWatch();
  COfferWatch(const COfferWatch&) = delete;
  COfferWatch& operator=(const COfferWatch&) = delete;

  // Takes one pass's sight. FROZEN once per stop, within market hours only: at once when the
  // writer is gone, else when the block has gone unwritten for kFrozenSeconds of market hours
  // counted from the week's first quote (a feed waits quietly for it). MOVED at the first
  // write by a running writer after that, NONE otherwise.
  Event observe(const Sight& sight);

 private:
  // The block's last write seen and since when it stands (in counted time).
  std::string m_sWritten;
  long m_tSince;
  bool m_bSeen;
  // Set by FROZEN, cleared by MOVED.
  bool m_bFrozen;
};

#endif  // QUILLMAR_CORE_CONNECTORS_OFFER_WATCH_H_
