#include "client_portal/wire.h"

#include "json/writer.h"

namespace brevanto::client_portal {
namespace {

// The booking's members; the caller closes the object, so the list can add its total.
void open_transaction(json::Writer& w, const ClientTransaction& t) {
  w.begin_object();
  w.key("id");
  w.integer(t.id);
  w.key("date");
  w.string(t.date);
  w.key("journal_id");
  w.string(t.journal_id);
  w.key("description");
  w.string(t.description);
  w.key("is_private");
  w.boolean(t.is_private);
}

void write_count(json::Writer& w, std::string_view key, std::int64_t value) {
  w.key(key);
  w.integer(value);
}

}  // namespace

std::string dashboard_json(const ClientDashboard& dashboard) {
  json::Writer w;
  w.begin_object();
  write_count(w, "total_transactions", dashboard.total_transactions);
  write_count(w, "private_transactions", dashboard.private_transactions);
  write_count(w, "pending_uploads", dashboard.pending_uploads);
  write_count(w, "processed_uploads", dashboard.processed_uploads);
  w.key("recent_transactions");
  w.begin_array();
  for (const ClientTransaction& t : dashboard.recent_transactions) {
    open_transaction(w, t);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string transactions_page_json(const ClientTransactionsPage& page) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const ClientTransaction& t : page.items) {
    open_transaction(w, t);
    w.key("debit_total");
    const auto total = page.debit_totals.find(t.id);
    w.number(total == page.debit_totals.end() ? 0.0 : total->second.to_double());
    w.end_object();
  }
  w.end_array();
  write_count(w, "total", page.total);
  write_count(w, "page", page.page);
  write_count(w, "per_page", page.per_page);
  w.end_object();
  return w.take();
}

std::string private_tag_json(std::int64_t transaction_id, bool is_private) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  write_count(w, "id", transaction_id);
  w.key("is_private");
  w.boolean(is_private);
  w.end_object();
  return w.take();
}

std::string upload_json(const std::vector<UploadedFile>& files) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("uploaded");
  w.key("files");
  w.begin_array();
  for (const UploadedFile& file : files) {
    w.begin_object();
    write_count(w, "message_id", file.message_id);
    w.key("filename");
    w.string(file.filename);
    write_count(w, "bytes", file.bytes);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace brevanto::client_portal
