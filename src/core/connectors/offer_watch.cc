// The stopped-feed watch of the paper account.
#include "core/connectors/offer_watch.h"

COfferWatch::COfferWatch() : m_tSince(0), m_bSeen(false), m_bFrozen(false) {}

COfferWatch::Event COfferWatch::observe(const Sight& sight) {
  const bool wrote = !m_bSeen || sight.written != m_sWritten;
  if (wrote) {
    m_sWritten = sight.written;
    m_tSince = sight.now;
  }
  m_bSeen = true;
  if (m_bFrozen) {
    if (!wrote || !sight.writerRuns) return NONE;
    m_bFrozen = false;
    return MOVED;
  }
  // A weekend, and the wait for the week's first quote, are no stop: the count starts again.
  const bool open = sight.weekOpened > 0;
  if (!open || sight.lastQuote < sight.weekOpened) m_tSince = sight.now;
  if (!open) return NONE;
  if (sight.writerRuns && sight.now - m_tSince < kFrozenSeconds) return NONE;
  m_bFrozen = true;
  return FROZEN;
}
