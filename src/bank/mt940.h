#pragma once
// Reading SWIFT MT940 account statements as Dutch banks export them.

#include <string_view>

#include "bank/model.h"
#include "core/decimal.h"

namespace brevanto::bank {

// Every statement of the file, in file order, with source format Mt940. A statement ends at
// a "{4:" block, a ":20:" or second ":25:" line, a "-" line that another message or the end of
// the file follows (elsewhere a lone "-" is a piece of a wrapped ":86:" text) and at the banks'
// header lines (":940:", "0000 01...", and "940 00" or the BIC lines around a "940" line right
// before the message they open; elsewhere such a line is text). A statement's currency is that
// of its first balance, else that of its ":34F:" floor limit (an MT942 may have no balance),
// else EUR. A ":86:" text is joined over its lines as the bank wrote it: a blank at a break ends
// a word, a full line (64 characters or more) goes on in the same word, and so does any line of
// the "?NN" layout; a sub-field's code or an IBAN is read across a break the reader joined with
// a blank. An entry's counterparty comes from its ":86:" sub-fields (in the slash layout from
// them alone), else from an account opening that text in a free layout (an IBAN and the name,
// or its BIC, the name and "NOTPROVIDED" in the older layout that puts one there; a domestic
// number of the pre-IBAN layouts with the name, or with the IBAN, BIC and name after it; words
// of the description, then the IBAN, BIC and name), else from the ":61:" line's supplementary
// details (the line after it: the account, then the name where it may be one), else from that
// line's own tail (the account in its reference field, then the name), else from a second free
// line of the text that may be a name (no label, date, number or account number in it, not
// opening with a digit as codes and references do, after a first line that holds none either:
// else it goes on with that description); a card payment has none, and the statement's own
// account is never the counterparty. An IBAN is read only where its check digits hold and it
// has its country's length, written whole or in groups of four (see mt940_counterparty).
// Every entry's amount is held to the decimals of its statement's currency
// (hold_to_currency_decimals with `decimals`). The first bad line ends the read with
// DomainError::Import, its text starting "Statement <:20:> (:28C: <number>), line <n>: " (or
// "Line <n>: " before any ":20:"), n counting the lines of the file from 1; an amount of more decimals than its currency has is known when its statement ends,
// and is refused on its ":61:" line with "Invalid amount '<amount>': " and the reason. What
// the reader holds beyond the file is the statements it has read and one ":86:" text.
BankStatementFile parse_mt940(std::string_view content, const CurrencyDecimals& decimals);

// The signed amount of a balance value such as "C231231EUR1234,56" (a "D" mark gives a
// negative balance); DomainError::Import "MT940 balance too short: ..." or
// "Invalid balance '...': reason".
core::Decimal parse_mt940_balance(std::string_view value);

// One ":61:" value read into a new entry (date, amount, direction, reference). The mark (C, D,
// RC, RD) may be followed by a one-letter funds code before the amount, which is unsigned: the
// mark gives the direction. "RC", the reversal of a credit, is money out and "RD" money in. The
// amount keeps the decimals it is written with. DomainError::Import with
// "MT940 :61: line too short: ...", "Invalid date in :61:: ...",
// "No C/D indicator in :61:: ..." or "Invalid amount '...': reason" (also for a sign).
BankEntry parse_mt940_statement_line(std::string_view value);

// The counterparty name, IBAN and BIC found in the joined ":86:" text: SWIFT sub-fields
// (/NAME/, /IBAN/, /BIC/, /CNTP/; a text that opens with such a tag is read by them alone, and
// a /CNTP/ with an empty name names none), "?30".."?33" and "?38" codes (BIC, account, name,
// IBAN; a "?38" whose check digits hold names the account before a "?31" whose do not),
// ">20"..">22" codes (BIC, account, name; ">31" is the statement's own account), or
// "REK:"/"NAAM:" texts. An account field holds an IBAN whole or in groups of four parted by
// one blank, the last shorter ("NL91 ABNA 0417 1643 00"), in capitals and digits, read without
// its blanks and exactly its country's length; a blank elsewhere ends it. A line feed in the
// text stands where the reader joined two wrapped lines with a blank: a code ("?3", "1") or an
// IBAN ("DE", "44500105...") goes on across it, and the fields found show it as a blank. A ">21" that holds no account number is a card payment's town: there is
// no counterparty.
struct Mt940Counterparty {
  OptText name;
  OptText iban;
  OptText bic;
  // The text's layout told all there is to know, also where it leaves the name or the whole
  // counterparty out: nothing else may be taken for it.
  bool complete = false;

  friend bool operator==(const Mt940Counterparty&, const Mt940Counterparty&) = default;
};
Mt940Counterparty mt940_counterparty(std::string_view information);

}  // namespace brevanto::bank
