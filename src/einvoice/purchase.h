#pragma once
// A received e-invoice as a proposed purchase booking. Nothing is stored: the caller gets the
// read invoice, the supplier found among the company's relations (or a suggestion for a new
// one), the embedded documents still in Base64, and a draft booking on the company's default
// accounts in its purchase journal (the setting purchase_journal, "INK"), and decides itself
// what becomes of it.

#include <optional>
#include <string>

#include "einvoice/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::einvoice {

// The whole reply for one uploaded document (its text already UTF-8, invalid sequences
// replaced). Throws DomainError::Validation "error.peppol.parse|" + the
// reader's message when the text is no UBL invoice or credit note.
//
// The draft equals the document: an invoice debits its lines, its document charges (credits
// its allowances), the VAT of each tax subtotal (on the account of the company's VAT code to
// claim at that rate, else default_vat_input_account, the code named as vat_code_id) and its
// rounding, and credits the supplier its prepaid amount and, apart, the payable amount; a
// credit note swaps the sides. A negative amount stands on the other side. The draft is in the
// document's currency, which the booking converts at the stored rate of its date; when that is
// not the base currency and the document gives its VAT in the base currency as its tax
// currency, the VAT lines carry that figure as their base_amount, each its share by its signed
// amount (VAT on both sides keeps its sides). Every draft amount is written in the decimals of
// the document's currency, as it would be booked; a draft line whose amount the books cannot
// hold is refused (core::require_amount_in_range and core::book_amount_in_decimals,
// "draft.lines[<i>].amount").
PurchaseProposal propose_purchase(const storage::SqliteStorage& storage, const std::string& company_id,
                                  const std::optional<std::string>& filename, const std::string& text);

}  // namespace brevanto::einvoice
