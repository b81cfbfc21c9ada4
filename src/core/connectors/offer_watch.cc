// The frozen-price watch of the paper account.
#include "core/connectors/offer_watch.h"

COfferWatch::COfferWatch() : m_tSince(0), m_bSeen(false), m_bFrozen(false) {}

COfferWatch::Event COfferWatch::observe(const std::string& prices, long now, bool open) {
  if (!m_bSeen || prices != m_sPrices) {
    const bool wasFrozen = m_bFrozen;
    m_sPrices = prices;
    m_tSince = now;
    m_bSeen = true;
    m_bFrozen = false;
    return wasFrozen ? MOVED : NONE;
  }
  // A weekend without prices is no stopped feed: the count starts again when the market opens.
  if (!open) {
    m_tSince = now;
    return NONE;
  }
  if (m_bFrozen || now - m_tSince < kFrozenSeconds) return NONE;
  m_bFrozen = true;
  return FROZEN;
}
