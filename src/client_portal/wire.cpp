/*
 * Joins the bookings of a page with their debit totals by booking id; a booking without an entry
 * among the totals gets 0.0.
 */
#include "client_portal/wire.h"

namespace brevanto::client_portal {

ClientTransactionList transactions_reply(const ClientTransactionsPage& page) {
  ClientTransactionList reply{{}, page.total, page.page, page.per_page};
  for (const ClientTransaction& t : page.items) {
    const auto total = page.debit_totals.find(t.id);
    reply.items.push_back({t, total == page.debit_totals.end() ? 0.0 : total->second.to_double()});
  }
  return reply;
}

}  // namespace brevanto::client_portal
