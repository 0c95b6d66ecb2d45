#include "bank/mt940.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::bank {
namespace {

// Banks wrap ":86:" text at 65 characters a line, some at 64 (the tag counted on the first
// line): a line that long is full, and its last word may go on on the next line.
constexpr std::size_t kFullLine = 64;

[[noreturn]] void fail(std::string text) { throw core::DomainError::import_error(std::move(text)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
bool is_upper_or_digit(char c) { return is_upper(c) || is_digit(c); }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// "1234,56" -> 1234.56; "1000," -> 1000.00 (banks leave out the fraction of whole amounts).
std::string amount_text(std::string_view written) {
  std::string text(written);
  std::replace(text.begin(), text.end(), ',', '.');
  if (!text.empty() && text.back() == '.') text += "00";
  return text;
}

std::optional<std::int64_t> two_digit_number(std::string_view s) {
  if (s.size() != 2) return std::nullopt;
  if (s[0] == '+' && is_digit(s[1])) return s[1] - '0';
  if (is_digit(s[0]) && is_digit(s[1])) return (s[0] - '0') * 10 + (s[1] - '0');
  return std::nullopt;
}

// Three capitals, as a currency code is written.
OptText currency_code(std::string_view text) {
  if (text.size() != 3 || !std::all_of(text.begin(), text.end(), is_upper)) return std::nullopt;
  return std::string(text);
}

bool is_bic(std::string_view t) {
  if (t.size() != 8 && t.size() != 11) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i < 6 ? !is_upper(t[i]) : !(is_upper(t[i]) || is_digit(t[i]))) return false;
  }
  return true;
}

// ---- ":86:" sub-fields ---------------------------------------------------------------

OptText non_empty(std::string_view text) {
  text = core::trim(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// A country code and two check digits at `at`, as an IBAN opens.
bool opens_iban(std::string_view text, std::size_t at) {
  return at + 4 <= text.size() && is_upper(text[at]) && is_upper(text[at + 1]) && is_digit(text[at + 2]) &&
         is_digit(text[at + 3]);
}

// The length of every IBAN of a country (ISO 13616's registry), by country code.
constexpr std::array<std::pair<std::string_view, std::size_t>, 89> kIbanLengths = {{
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"BH", 22},
    {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27},
    {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27},
    {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HN", 28}, {"HR", 21}, {"HU", 28},
    {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28},
    {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22},
    {"MK", 19}, {"MN", 20}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23},
    {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24},
    {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28},
    {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
}};

// The length of the IBANs of the country whose code stands at `at`; 0 where it has none.
std::size_t iban_length(std::string_view text, std::size_t at) {
  const std::string_view country = text.substr(at, 2);
  const auto found = std::lower_bound(kIbanLengths.begin(), kIbanLengths.end(), country,
                                      [](const auto& entry, std::string_view code) { return entry.first < code; });
  return found != kIbanLengths.end() && found->first == country ? found->second : 0;
}

// Letters and digits opened as an IBAN opens: an account field's account, whatever its check
// digits say.
bool looks_like_iban(std::string_view word) {
  return word.size() >= 15 && word.size() <= 34 && opens_iban(word, 0) &&
         std::all_of(word.begin(), word.end(), is_alnum);
}

// The IBAN's own check: with its first four characters moved to the end and every letter read
// as the number 10 to 35, it leaves 1 when divided by 97. A cut IBAN fails it.
bool iban_check_digits_hold(std::string_view iban) {
  unsigned remainder = 0;
  for (std::size_t k = 0; k < iban.size(); ++k) {
    const char c = iban[(k + 4) % iban.size()];
    if (is_digit(c)) {
      remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 97;
    } else if (is_letter(c)) {
      remainder = (remainder * 100 + static_cast<unsigned>(is_upper(c) ? c - 'A' : c - 'a') + 10) % 97;
    } else {
      return false;
    }
  }
  return remainder == 1;
}

// An IBAN, written without blanks in capitals and digits: its country's length, and its check
// digits hold. A word of that shape that fails them is a reference or a mistyped account, never
// an IBAN.
bool is_iban(std::string_view word) {
  return opens_iban(word, 0) && word.size() == iban_length(word, 0) &&
         std::all_of(word.begin(), word.end(), is_upper_or_digit) && iban_check_digits_hold(word);
}

// An IBAN in the text, without the blanks it may be written with, and where it ends there.
struct IbanRun {
  std::string iban;
  std::size_t end = 0;
};

// Where the reader joined two lines of a ":86:" text with a blank, the joined text it reads
// holds a line feed, which no line can: a sub-field or an IBAN may go on across it (the coded
// layout wraps anywhere, also padded with a blank), while the text shows a blank there.
constexpr char kCut = '\n';

// The IBAN at `at` as ISO 13616 writes it: whole ("NL91ABNA0417164300") or in groups of four
// parted by one blank, the last group shorter ("NL91 ABNA 0417 1643 00"), capitals and digits,
// and read across the cuts the reader made where it joined wrapped lines. It is exactly its
// country's length, so a word after it is never read as one more group; a letter or digit right
// after that length, or a blank anywhere else (which ends a word), means it is no IBAN. Its check
// digits are not tested here.
std::optional<IbanRun> iban_at(std::string_view text, std::size_t at) {
  IbanRun run;
  std::size_t length = 0;
  bool grouped = false;             // a blank parted its first groups
  bool parted_at_groups = true;     // every group of four so far ended at a blank or a cut
  bool parted = false;              // a blank or cut stands right before the next character
  std::size_t k = at;
  for (; k < text.size() && (length == 0 || run.iban.size() < length); ++k) {
    const char c = text[k];
    const std::size_t taken = run.iban.size();
    if (c == kCut && taken > 0) {
      parted = true;
    } else if (c == ' ' && taken > 0 && taken % 4 == 0 && !parted && parted_at_groups) {
      grouped = parted = true;
    } else if (is_upper_or_digit(c)) {
      if (taken > 0 && taken % 4 == 0 && !parted) {
        if (grouped) return std::nullopt;
        parted_at_groups = false;
      }
      parted = false;
      run.iban += c;
      if (run.iban.size() == 2 && (length = iban_length(run.iban, 0)) == 0) return std::nullopt;
      if (run.iban.size() == 4 && !opens_iban(run.iban, 0)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (length == 0 || run.iban.size() < length || (k < text.size() && is_alnum(text[k]))) return std::nullopt;
  run.end = k;
  return run;
}

// The IBAN at `at`, in whichever way it is written, when its check digits hold.
std::optional<IbanRun> valid_iban_at(std::string_view text, std::size_t at) {
  std::optional<IbanRun> run = iban_at(text, at);
  if (run && !iban_check_digits_hold(run->iban)) run.reset();
  return run;
}

// The IBAN that opens a line, as a word of its own: whole or in groups.
std::optional<IbanRun> leading_iban(std::string_view line) {
  std::optional<IbanRun> run = valid_iban_at(line, 0);
  if (run && run->end < line.size() && line[run->end] != ' ') run.reset();
  return run;
}

// A field's first word: up to a blank, a slash or a cut.
OptText first_word(std::string_view value) {
  value = core::trim(value);
  return non_empty(value.substr(0, value.find_first_of(" /\n")));
}

// The first IBAN in an account field: one whose check digits hold, across the blanks it is
// written with; else one as written ("0NL12TRIO0123456789" -> the IBAN, or the groups joined);
// else the field's first word (a domestic account number).
OptText account_token(std::string_view value) {
  value = core::trim(value);
  for (std::size_t i = 0; i + 4 <= value.size(); ++i) {
    if (std::optional<IbanRun> run = valid_iban_at(value, i)) return std::move(run->iban);
  }
  for (std::size_t i = 0; i + 4 <= value.size(); ++i) {
    if (!opens_iban(value, i)) continue;
    std::size_t end = i + 4;
    while (end < value.size() && is_alnum(value[end])) ++end;
    if (looks_like_iban(value.substr(i, end - i))) return std::string(value.substr(i, end - i));
    if (std::optional<IbanRun> run = iban_at(value, i)) return std::move(run->iban);
  }
  return first_word(value);
}

void fill(OptText& field, OptText value) {
  if (!field && value) field = std::move(value);
}

// SWIFT style: "/TRTP/SEPA OVERBOEKING/IBAN/NL..../BIC/INGBNL2A/NAME/J JANSEN/REMI/...". A
// value runs to the next known tag; values may hold slashes of their own.
constexpr std::array<std::string_view, 30> kSlashTags = {
    "/TRTP/", "/CSID/", "/IBAN/", "/BIC/",  "/NAME/", "/REMI/", "/EREF/", "/MARF/", "/ORDP/", "/BENM/",
    "/CNTP/", "/ID/",   "/ADDR/", "/ULTC/", "/ULTD/", "/ULTB/", "/PURP/", "/RTRN/", "/PREF/", "/SVCL/",
    "/ISDT/", "/BUSP/", "/FX/",   "/NRTX/", "/IREF/", "/ACCW/", "/USTD/", "/STRD/", "/CDTRREF/", "/CDTRREFTP/"};

std::optional<std::string_view> slash_value(std::string_view text, std::string_view tag) {
  const std::size_t at = text.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + tag.size();
  std::size_t end = text.size();
  for (std::string_view other : kSlashTags) end = std::min(end, text.find(other, start));
  std::string_view value = text.substr(start, end - start);
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  return value;
}

// A text in the slash layout opens with one of its tags. Its sub-fields alone name the party:
// a line of it that is not a tag's start is the rest of the sub-field before it, never a name.
bool opens_with_slash_tag(std::string_view text) {
  return std::any_of(kSlashTags.begin(), kSlashTags.end(), [&](std::string_view tag) { return text.starts_with(tag); });
}

void read_slash_fields(std::string_view text, Mt940Counterparty& out) {
  if (auto v = slash_value(text, "/NAME/")) fill(out.name, non_empty(*v));
  if (auto v = slash_value(text, "/IBAN/")) fill(out.iban, account_token(*v));
  if (auto v = slash_value(text, "/BIC/")) fill(out.bic, first_word(*v));
  if (auto v = slash_value(text, "/CNTP/")) {  // account/BIC/name/city, all of them may be empty
    out.complete = true;
    std::array<std::string_view, 3> parts{};
    std::string_view rest = *v;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::size_t slash = rest.find('/');
      parts[i] = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    fill(out.iban, account_token(parts[0]));
    fill(out.bic, first_word(parts[1]));
    fill(out.name, non_empty(parts[2]));
  }
}

// A coded sub-field at `at`: the marker and two digits, which a cut the reader made may part
// ("?3" and "1DE44..." on the next line); its number and where its value starts.
struct Code {
  int number = 0;
  std::size_t value = 0;
};

std::optional<Code> code_at(std::string_view text, char marker, std::size_t at) {
  if (at >= text.size() || text[at] != marker) return std::nullopt;
  Code code;
  std::size_t k = at + 1;
  bool cut = false;
  for (int digits = 0; digits < 2; ++k) {
    if (k >= text.size()) return std::nullopt;
    if (text[k] == kCut && !cut) {
      cut = true;
    } else if (is_digit(text[k])) {
      code.number = code.number * 10 + (text[k] - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  code.value = k;
  return code;
}

// Where the next coded sub-field starts, at or after `from`.
std::size_t next_code(std::string_view text, char marker, std::size_t from) {
  for (std::size_t at = text.find(marker, from); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    if (code_at(text, marker, at)) return at;
  }
  return std::string_view::npos;
}

bool has_code(std::string_view text) { return next_code(text, '?', 0) != std::string_view::npos; }

// Calls visit(code, value) for each coded sub-field in order, when the text has two or more:
// a single marker and two digits may just as well be text.
template <class Visit>
void for_each_code(std::string_view text, char marker, Visit&& visit) {
  const std::size_t first = next_code(text, marker, 0);
  if (first == std::string_view::npos ||
      next_code(text, marker, code_at(text, marker, first)->value) == std::string_view::npos) {
    return;
  }
  for (std::size_t at = first; at != std::string_view::npos;) {
    const Code code = *code_at(text, marker, at);
    const std::size_t next = next_code(text, marker, code.value);
    visit(code.number, text.substr(code.value, (next == std::string_view::npos ? text.size() : next) - code.value));
    at = next;
  }
}

// Coded sub-fields, a marker and two digits. With "?": 30 the BIC, 31 the account, 38 the
// IBAN (which names the account better than 31 where both are given, if its check digits hold
// and those of 31 do not), 32 and 33 the name. With
// ">": 20 the BIC, 21 the account, 22 the name (23 and on the description), and 31 the
// statement's own account, which never names the counterparty.
void read_coded_fields(std::string_view text, char marker, Mt940Counterparty& out) {
  const bool angled = marker == '>';
  std::string name;
  OptText iban;
  for_each_code(text, marker, [&](int code, std::string_view value) {
    if (code == (angled ? 20 : 30)) {
      if (!angled || is_bic(core::trim(value))) fill(out.bic, first_word(value));
    } else if (code == (angled ? 21 : 31)) {
      fill(out.iban, account_token(value));
    } else if (!angled && code == 38) {
      fill(iban, account_token(value));
    } else if (angled ? code == 22 : (code == 32 || code == 33)) {
      name += core::trim(value);
    }
  });
  if (iban && (!out.iban || (is_iban(*iban) && !is_iban(*out.iban)))) out.iban = std::move(iban);
  fill(out.name, non_empty(name));
}

// An account field that names an account: an IBAN, or a domestic number of seven to ten digits.
bool holds_account_number(std::string_view value) {
  const OptText token = account_token(value);
  if (!token) return false;
  if (looks_like_iban(*token)) return true;
  return token->size() >= 7 && token->size() <= 10 && std::all_of(token->begin(), token->end(), is_digit);
}

// A card payment in the ">NN" layout fills ">20" and ">21" with the shop and its town and
// ">22" with the time and card number: a ">21" without an account number.
bool is_card_payment(std::string_view text) {
  bool card = false;
  for_each_code(text, '>', [&](int code, std::string_view value) {
    if (code == 21 && !holds_account_number(value)) card = true;
  });
  return card;
}

// Labelled texts: "REK: NL12ABNA0123456789/NAAM: J JANSEN" or "IBAN: ... BIC: ... Naam: ...",
// the labels in any case.
constexpr std::array<std::string_view, 11> kLabels = {
    "REK:", "NAAM:", "IBAN:", "BIC:", "OMSCHRIJVING:", "KENMERK:", "BETALINGSKENM.:", "MACHTIGING:",
    "INCASSANT:", "ID BEGUNSTIGDE:", "ADRES:"};

bool is_label_at(std::string_view text, std::size_t at, std::string_view label) {
  if (text.size() - at < label.size()) return false;
  for (std::size_t k = 0; k < label.size(); ++k) {
    const char c = text[at + k];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != label[k]) return false;
  }
  return true;
}

// Where the first of the labels that begins at or after `from` begins. Every label ends in a
// colon, so only the colons are looked at, and labels never overlap.
std::size_t find_label(std::string_view text, std::size_t from, std::span<const std::string_view> labels) {
  for (std::size_t colon = text.find(':', from); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    std::size_t found = std::string_view::npos;
    for (std::string_view label : labels) {
      if (colon + 1 < from + label.size()) continue;
      const std::size_t start = colon + 1 - label.size();
      if (is_label_at(text, start, label)) found = std::min(found, start);
    }
    if (found != std::string_view::npos) return found;
  }
  return std::string_view::npos;
}

std::optional<std::string_view> label_value(std::string_view text, std::string_view label) {
  const std::size_t at = find_label(text, 0, std::span(&label, 1));
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + label.size();
  std::string_view value = core::trim(text.substr(start, std::min(find_label(text, start, kLabels), text.size()) - start));
  while (!value.empty() && (value.back() == '/' || value.back() == ',')) value.remove_suffix(1);
  return value;
}

void read_labelled_fields(std::string_view text, Mt940Counterparty& out) {
  if (auto v = label_value(text, "NAAM:")) fill(out.name, non_empty(*v));
  if (auto v = label_value(text, "REK:")) fill(out.iban, account_token(*v));
  if (auto v = label_value(text, "IBAN:")) fill(out.iban, account_token(*v));
  if (auto v = label_value(text, "BIC:")) fill(out.bic, first_word(*v));
}

// ---- the file ------------------------------------------------------------------------

// One line of a block, without its line break, and where the next line begins. Lines are
// taken one at a time: a file of short lines costs no more than the file itself.
struct Line {
  std::string_view raw;
  std::string_view text;  // trimmed
  std::size_t next = 0;
};

Line line_at(std::string_view block, std::size_t start) {
  const std::size_t end = std::min(block.find('\n', start), block.size());
  std::string_view raw = block.substr(start, end - start);
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return {raw, core::trim(raw), std::min(end + 1, block.size())};
}

// The bytes from `start` up to the next line that starts with a tag, or the block's end. A
// ":86:" text continued from `start` is never longer, so its string is made that large at once
// rather than growing to as much as twice its length.
std::size_t bytes_to_next_tag(std::string_view block, std::size_t start) {
  std::size_t at = start;
  while (at < block.size()) {
    const Line line = line_at(block, at);
    if (line.text.starts_with(':')) break;
    at = line.next;
  }
  return at - start;
}

// "940", "940 00", or BICs with "940" on one line: the banks' message headers.
bool is_940_line(std::string_view text) {
  auto digits = [](std::string_view w) { return std::all_of(w.begin(), w.end(), is_digit); };
  bool first = true, leads_with_940 = false, digits_after = true;
  bool with_bic = false, with_940 = false, only_bics_and_digits = true;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (first) leads_with_940 = word == "940";
    else digits_after = digits_after && digits(word);
    first = false;
    with_bic = with_bic || is_bic(word);
    with_940 = with_940 || word == "940";
    only_bics_and_digits = only_bics_and_digits && (is_bic(word) || digits(word));
  }
  if (leads_with_940) return digits_after;
  return with_bic && with_940 && only_bics_and_digits;
}

// The first line with text at or after `start`, if any.
std::optional<Line> next_text_line(std::string_view block, std::size_t start) {
  for (std::size_t at = start; at < block.size();) {
    const Line line = line_at(block, at);
    if (!line.text.empty()) return line;
    at = line.next;
  }
  return std::nullopt;
}

// A line that opens a message by itself: a SWIFT block, the ":20:" or a header no text looks like.
bool opens_message(std::string_view t) {
  return t.starts_with("{") || t.starts_with(":20:") || t == ":940:" || t.starts_with("0000 01");
}

// A message follows from `start`: a line that opens one, or a BIC line before such a line.
bool message_follows(std::string_view block, std::size_t start) {
  const std::optional<Line> next = next_text_line(block, start);
  if (!next) return false;
  if (opens_message(next->text)) return true;
  if (!is_bic(next->text)) return false;
  const std::optional<Line> after = next_text_line(block, next->next);
  return after && opens_message(after->text);
}

// The banks' header lines, "940" lines and the BICs around them only where a header can
// stand: right before the message they open (ABNANL2A / 940 / ABNANL2A / :20:). Elsewhere such
// a line ("940 1234") is a piece of a wrapped text. `previous` is the trimmed text of the line
// before this one (empty for the first).
bool is_header_line(std::string_view block, const Line& line, std::string_view previous) {
  const std::string_view t = line.text;
  if (t == ":940:" || t.starts_with("0000 01")) return true;
  if (is_940_line(t)) return message_follows(block, line.next);
  if (!is_bic(t)) return false;
  if (is_940_line(previous)) {
    const std::optional<Line> next = next_text_line(block, line.next);
    return next && opens_message(next->text);
  }
  const std::optional<Line> next = next_text_line(block, line.next);
  return next && is_940_line(next->text) && message_follows(block, next->next);
}

// A line of only "-" ends a message when another message follows it, or nothing does. Inside a
// wrapped ":86:" text it is a piece of that text: one bank breaks a mandate reference such as
// "MND-EV01" at its dash and puts the dash on a line of its own.
bool ends_message(std::string_view block, const Line& dash) {
  std::string_view previous = dash.text;
  for (std::size_t at = dash.next; at < block.size();) {
    const Line line = line_at(block, at);
    const std::string_view t = line.text;
    if (!t.empty()) {
      return t.starts_with("{") || t.starts_with("}") || t.starts_with(":20:") || is_header_line(block, line, previous);
    }
    previous = t;
    at = line.next;
  }
  return true;
}

// Text a person wrote, not a coded or tagged sub-field.
bool is_free_text(std::string_view t) {
  return !t.empty() && !t.starts_with("/") && !t.starts_with(">") && !t.starts_with("?");
}

// Where "NOTPROVIDED" stands as a word of its own.
std::size_t find_placeholder(std::string_view text) {
  constexpr std::string_view kPlaceholder = "NOTPROVIDED";
  for (std::size_t at = text.find(kPlaceholder); at != std::string_view::npos; at = text.find(kPlaceholder, at + 1)) {
    const std::size_t end = at + kPlaceholder.size();
    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) return at;
  }
  return std::string_view::npos;
}

// A domestic account number as the older layouts write it, without its dots or spaces: seven
// to ten digits ("0123456789", "63.80.97.290", "1234567"); none for anything else, nor for
// zeros only, which stand where there is no account.
OptText domestic_account(std::string_view word) {
  std::string digits;
  for (char c : word) {
    if (is_digit(c)) digits += c;
    else if (c != '.') return std::nullopt;
  }
  if (digits.size() < 7 || digits.size() > 10 || digits.find_first_not_of('0') == std::string::npos) {
    return std::nullopt;
  }
  return digits;
}

// A date such as "01-10-2010", "2010/10/01" or "31.12.10": three groups of digits, one mark
// between them.
bool is_date_word(std::string_view word) {
  std::size_t groups = 1, digits = 0;
  char mark = 0;
  for (char c : word) {
    if (is_digit(c)) {
      if (++digits > 4) return false;
    } else if ((c == '-' || c == '/' || c == '.') && digits > 0 && (mark == 0 || c == mark)) {
      mark = c;
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return groups == 3 && digits > 0;
}

// A word of data, which a description holds and a name does not: a label ("PERIODE:"), a
// date, a number, an account number or what opens an IBAN.
bool is_data_word(std::string_view word) {
  const bool number = !word.empty() && std::all_of(word.begin(), word.end(), is_digit);
  return number || word.ends_with(':') || is_date_word(word) || domestic_account(word) || opens_iban(word, 0);
}

// A line with a word of data in it ("BETREFT REKENING 4715589 PERIODE: 01-10-2010").
bool holds_data(std::string_view line) {
  for (std::size_t start = 0; start < line.size();) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    if (is_data_word(line.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// A free line that may be a name: no data in it, and it does not open with a digit, as a
// bank's transaction code or a reference does ("911-TRANSAKCJA IPH", "6006127001795151001").
bool could_be_name(std::string_view line) { return !line.empty() && !is_digit(line.front()) && !holds_data(line); }

// The first IBAN in a free line whose check digits hold, at the start of one of its words.
std::optional<IbanRun> find_iban_word(std::string_view line) {
  for (std::size_t at = 0;;) {
    if (std::optional<IbanRun> run = valid_iban_at(line, at)) return run;
    const std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) return std::nullopt;
    at = space + 1;
  }
}

// An IBAN in a free line and what follows it there: its BIC when one stands right after it,
// then the name. A name holds no IBAN or BIC.
void read_from_iban(std::string_view line, IbanRun iban, Mt940Counterparty& out) {
  std::string_view rest = core::trim(line.substr(iban.end));
  out.iban = std::move(iban.iban);
  const std::string_view bic = rest.substr(0, rest.find(' '));
  if (is_bic(bic)) {
    out.bic = std::string(bic);
    rest = core::trim(rest.substr(bic.size()));
  }
  out.name = non_empty(rest);
}

// The pre-IBAN layouts open the ":86:" text with the counterparty's domestic account number:
// "63.80.97.290 KPN B.V.", "0123456789 J JANSEN" or "GIRO  1234567 J JANSEN"; `line` becomes
// what follows it. A shorter number without dots or "GIRO" may as well be a reference.
OptText leading_domestic_account(std::string_view& line) {
  std::string_view rest = line;
  const bool giro = rest.starts_with("GIRO ");
  if (giro) rest = core::trim(rest.substr(5));
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view word = rest.substr(0, space);
  OptText account = domestic_account(word);
  if (!account || !(giro || word.find('.') != std::string_view::npos || account->size() >= 9)) return std::nullopt;
  line = core::trim(rest.substr(space));
  return account;
}

// The ":61:" line's supplementary details: the counterparty's account, then its name
// ("NL51ABNA0987654321", "0123456789 J JANSEN"); a line that opens with no account is the name
// when it may be one. A first word of an IBAN's shape whose check digits fail is neither.
Mt940Counterparty supplementary_counterparty(std::string_view line) {
  Mt940Counterparty out;
  std::size_t end = line.find(' ');
  if (std::optional<IbanRun> iban = leading_iban(line)) {
    out.iban = std::move(iban->iban);
    end = iban->end;
  } else if (OptText account = domestic_account(line.substr(0, end))) {
    out.iban = std::move(account);
  } else if (!looks_like_iban(line.substr(0, end))) {
    end = 0;
  }
  const std::string_view name = end < line.size() ? core::trim(line.substr(end)) : std::string_view{};
  if (could_be_name(name)) out.name = std::string(name);
  return out;
}

// Rabobank's layout before SEPA writes the counterparty on the ":61:" line itself: after the
// four characters of the transaction type, its account in the reference field ("NONREF" for
// none), then blanks and its name ("N0440121470966      W.P. Jansen"). `tail` is what follows
// the amount; a tail with a bank reference ("//") holds no counterparty.
Mt940Counterparty statement_line_counterparty(std::string_view tail) {
  if (tail.size() <= 4 || tail.find("//") != std::string_view::npos) return {};
  const std::string_view rest = tail.substr(4);
  const std::size_t space = rest.find(' ');
  const std::string_view reference = rest.substr(0, space);
  Mt940Counterparty out;
  if (space != std::string_view::npos) out.name = non_empty(rest.substr(space));
  if (is_iban(reference)) {
    out.iban = std::string(reference);
  } else if (out.name) {
    out.iban = domestic_account(reference);
  }
  if (!out.iban && reference != "NONREF") return {};
  return out;
}

// The free layouts open the ":86:" text (`first_line` its first line, `text` all of it,
// trimmed) with the counterparty's account:
// - an IBAN and the name ("NL93RABO0987654321 f. spark bedrijf n.v."). In the older layout a
//   BIC follows the IBAN, then the name, then "NOTPROVIDED" or a reference, then the
//   description ("NL51ABNA0987654321 ABNANL2A J AAP NOTPROVIDED kilometervergoed"): a reference
//   cannot be told from the words of a name, so without the placeholder the name stays unknown
//   rather than guessed.
// - a domestic number and the name after it, or after the IBAN and BIC that follow the number
//   ("0123456789 NL69INGB0123456789 INGBNL2A J. Janssen");
// - words of the description, then the IBAN, its BIC and the name ("Europese Incasso
//   doorlopend NL69INGB0123456789 INGBNL2A Energie Noord BV").
// A reference opening the text ("EJ46GREENP100610T1456 CLIEOP ...") names nobody.
void read_free_layout(std::string_view first_line, std::string_view text, Mt940Counterparty& out) {
  if (!text.starts_with(first_line.substr(0, first_line.find(' ')))) return;
  if (std::optional<IbanRun> iban = leading_iban(first_line)) {
    const std::string_view after_iban = core::trim(first_line.substr(iban->end));
    const std::string_view bic = after_iban.substr(0, after_iban.find(' '));
    out.iban = std::move(iban->iban);
    if (!is_bic(bic)) {
      out.name = non_empty(after_iban);
      return;
    }
    out.bic = std::string(bic);
    out.complete = true;
    const std::string_view rest = core::trim(text.substr(text.find(bic, iban->end) + bic.size()));
    const std::size_t placeholder = find_placeholder(rest);
    if (placeholder != std::string_view::npos) out.name = non_empty(rest.substr(0, placeholder));
    return;
  }
  std::string_view rest = first_line;
  OptText account = leading_domestic_account(rest);
  if (std::optional<IbanRun> iban = find_iban_word(rest)) {
    read_from_iban(rest, std::move(*iban), out);
  } else if (account) {
    out.iban = std::move(account);
    out.name = non_empty(rest);
  }
}

// A free line after the first of the ":86:" text: an IBAN in it with its BIC and the name
// after them, or the name when the line may be one and does not go on with the description
// of the first (`continues`).
Mt940Counterparty free_line_counterparty(std::string_view line, bool continues) {
  Mt940Counterparty out;
  if (std::optional<IbanRun> iban = find_iban_word(line)) {
    read_from_iban(line, std::move(*iban), out);
  } else if (!continues && could_be_name(line)) {
    out.name = std::string(line);
  }
  return out;
}

void fill_from(Mt940Counterparty& to, Mt940Counterparty from) {
  fill(to.iban, std::move(from.iban));
  fill(to.bic, std::move(from.bic));
  fill(to.name, std::move(from.name));
}

// Account numbers as written, without spaces and in capitals, so "NL12 RABO ..." equals "NL12RABO...".
std::string account_key(std::string_view account) {
  std::string key;
  for (char c : account) {
    if (c != ' ') key += c;
  }
  return upper_ascii(key);
}

void trim_in_place(std::string& text) {
  const std::string_view kept = core::trim(text);
  if (kept.empty()) {
    text.clear();
    return;
  }
  const std::size_t begin = static_cast<std::size_t>(kept.data() - text.data());
  text.erase(begin + kept.size());
  text.erase(0, begin);
}

// ":25:NL69INGB0001234567EUR" names the account and its currency: the ":25:" reading cuts at
// "EUR", and here another currency of the statement comes off the end of the account.
void drop_currency_suffix(BankStatement& statement) {
  std::string& account = statement.account_iban;
  if (account.size() > statement.currency.size() + 4 && account.ends_with(statement.currency)) {
    account.erase(account.size() - statement.currency.size());
    trim_in_place(account);
    while (!account.empty() && account.back() == '/') account.pop_back();
  }
}

// A ":61:" line read, and the text after its amount (the transaction type, references and
// what some banks write there beside them).
struct StatementLine {
  BankEntry entry;
  std::string_view tail;
};

StatementLine read_statement_line(std::string_view value) {
  if (value.size() < 16) fail("MT940 :61: line too short: " + std::string(value));
  const std::int64_t year = 2000 + two_digit_number(value.substr(0, 2)).value_or(25);
  const auto month = static_cast<unsigned>(two_digit_number(value.substr(2, 2)).value_or(1));
  const auto day = static_cast<unsigned>(two_digit_number(value.substr(4, 2)).value_or(1));
  const auto date = core::Date::try_from_ymd(year, month, day);
  if (!date) fail("Invalid date in :61:: " + std::string(value.substr(0, 6)));

  // After the value date: an optional four-character entry date, the mark (C, D, RC or RD), an
  // optional one-letter funds code, then the amount.
  const std::string_view rest = value.substr(6);
  auto is_cd = [](char c) { return c == 'C' || c == 'D'; };
  auto is_mark_at = [&](std::size_t at) {
    return at < rest.size() && (is_cd(rest[at]) || (rest[at] == 'R' && at + 1 < rest.size() && is_cd(rest[at + 1])));
  };
  std::size_t mark = 0;
  if (!is_mark_at(0)) {
    // Four digits are the entry date; four blanks (as some banks write) an absent one.
    const std::string_view entry_date = rest.substr(0, 4);
    if (is_mark_at(4) && (std::all_of(entry_date.begin(), entry_date.end(), is_digit) || entry_date == "    ")) {
      mark = 4;
    } else if (rest.size() > 6 && is_cd(rest[6])) {
      mark = 6;
    }
  }
  BankEntry entry;
  entry.date = *date;
  std::size_t amount_start = mark + 1;
  if (rest.substr(mark, 2) == "RC") {  // reversal of a credit: money goes out again
    entry.credit_debit = CreditDebit::Debit;
    amount_start = mark + 2;
  } else if (rest.substr(mark, 2) == "RD") {  // reversal of a debit: money comes back
    entry.credit_debit = CreditDebit::Credit;
    amount_start = mark + 2;
  } else if (mark < rest.size() && is_cd(rest[mark])) {
    entry.credit_debit = rest[mark] == 'C' ? CreditDebit::Credit : CreditDebit::Debit;
  } else {
    fail("No C/D indicator in :61:: " + std::string(value));
  }
  if (amount_start < rest.size() && is_letter(rest[amount_start])) ++amount_start;  // the funds code

  std::size_t amount_end = amount_start;
  while (amount_end < rest.size() && !is_letter(rest[amount_end])) ++amount_end;
  const std::string text = amount_text(rest.substr(amount_start, amount_end - amount_start));
  try {
    entry.amount = core::Decimal::parse(text);
  } catch (const core::DecimalParseError& e) {
    fail("Invalid amount '" + text + "': " + e.what());
  }
  if (text.starts_with('-')) fail("Invalid amount '" + text + "': " + std::string(kSignedAmountReason));

  const std::string_view tail = rest.substr(amount_end);
  if (const std::size_t open = tail.find("//"); open != std::string_view::npos) {
    const std::string_view after = tail.substr(open + 2);
    entry.reference = std::string(after.substr(0, after.find("//")));
  }
  return {std::move(entry), tail};
}

// Holds the entry being read and its ":86:" text, never a copy of the file's lines: the
// lines it keeps are views of the file.
class Mt940Reader {
 public:
  explicit Mt940Reader(const CurrencyDecimals& decimals) : decimals_(decimals) {}

  // `continues_line`: the block starts in the middle of a line of the file (after a "{4:").
  void read_block(std::string_view block, bool continues_line) {
    end_statement();
    reference_ = number_ = {};
    std::string_view previous;
    for (std::size_t at = 0; at < block.size() && !amount_fault_;) {
      const Line line = line_at(block, at);
      if (at > 0 || !continues_line) ++line_nr_;
      if (!line.text.empty()) read_line_or_say_where(block, line, previous);
      previous = line.text;
      at = line.next;
    }
    end_statement();
  }

  BankStatementFile take() {
    if (amount_fault_) fail(std::move(*amount_fault_));
    return BankStatementFile{std::move(statements_), SourceFormat::Mt940};
  }

 private:
  // "Statement <:20:> (:28C: <number>), line <n>: ", or "Line <n>: " before any ":20:".
  std::string where(std::size_t line_nr) const {
    if (reference_.empty()) return "Line " + std::to_string(line_nr) + ": ";
    std::string text = "Statement " + std::string(reference_);
    if (!number_.empty()) text += " (:28C: " + std::string(number_) + ")";
    return text + ", line " + std::to_string(line_nr) + ": ";
  }

  // A line that does not read is refused with the statement and the line of the file it stands
  // on. A failure that is not the file's (the currency list cannot be read) goes on as it is.
  void read_line_or_say_where(std::string_view block, const Line& line, std::string_view previous) {
    try {
      read_line(block, line, previous);
    } catch (const core::DomainError& e) {
      if (e.kind() != core::DomainError::Kind::Import) throw;
      fail(where(line_nr_) + e.text());
    }
  }

  void read_line(std::string_view block, const Line& line, std::string_view previous) {
    const std::string_view t = line.text;
    if (t.starts_with(":")) after_61_ = false;
    if (is_header_line(block, line, previous) || (t == "-" && ends_message(block, line)) || t.starts_with("-}") ||
        t.starts_with("{") || t.starts_with("}")) {
      end_statement();
    } else if (t.starts_with(":20:")) {
      if (!statement_.account_iban.empty() || entry_ || !statement_.entries.empty() || statement_.opening_balance) {
        end_statement();
      }
      reference_ = core::trim(t.substr(4));
      number_ = {};
    } else if (t.starts_with(":28C:") || t.starts_with(":28:")) {
      number_ = core::trim(t.substr(t.find(':', 1) + 1));
    } else if (t.starts_with(":25:")) {
      if (!statement_.account_iban.empty()) end_statement();
      std::string_view value = t.substr(4);
      const std::size_t eur = value.find("EUR");
      statement_.account_iban = std::string(core::trim(eur == std::string_view::npos ? value : value.substr(0, eur)));
      info_open_ = false;
    } else if (t.starts_with(":60F:") || t.starts_with(":60M:")) {
      end_entry();
      statement_.opening_balance = parse_mt940_balance(t.substr(5));
      take_currency(t.substr(5));
    } else if (t.starts_with(":62F:") || t.starts_with(":62M:")) {
      // Whatever follows the closing balance (":64:", a ":86:" of the statement) is not an entry's.
      end_entry();
      statement_.closing_balance = parse_mt940_balance(t.substr(5));
      take_currency(t.substr(5));
    } else if (t.starts_with(":34F:")) {
      // The floor limit of an MT942 ("PLN0"): where no balance names the currency, this does.
      if (!floor_currency_) floor_currency_ = currency_code(t.substr(5, 3));
      info_open_ = false;
    } else if (t.starts_with(":61:")) {
      end_entry();
      StatementLine read = read_statement_line(t.substr(4));
      entry_ = std::move(read.entry);
      tail_ = statement_line_counterparty(read.tail);
      entry_line_ = line_nr_;
      after_61_ = true;
    } else if (t.starts_with(":86:")) {
      info_open_ = true;
      const std::string_view first = line.raw.substr(line.raw.find(":86:") + 4);
      info_.reserve(first.size() + bytes_to_next_tag(block, line.next));
      info_.assign(first);
      first_line_ = core::trim(first);
      info_lines_ = 1;
      last_line_full_ = line.raw.size() >= kFullLine;
      info_coded_ = has_code(first);
    } else if (t.starts_with(":")) {
      info_open_ = false;
    } else if (info_open_ && t == "-") {
      info_ += '-';  // joins the pieces on either side, which are one word
      last_line_full_ = true;
    } else if (info_open_) {
      append_information(line);
    } else if (after_61_ && supplementary_.empty() && t != "-") {
      supplementary_ = t;  // the ":61:" line's supplementary details
    }
  }

  // A line that goes on with the ":86:" text, joined as the bank wrote it: a blank on either
  // side of the break ends a word; else the word goes on after a full line, and in the "?NN"
  // layout after any line (its lines are only the format's line length: a sub-field such as an
  // account goes on where a line stops); else the line starts afresh.
  void append_information(const Line& line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool goes_on = last_line_full_ || info_coded_;
    const bool word_ends = (!info_.empty() && blank(info_.back())) || blank(line.raw.front());
    if (info_lines_ == 1 && !goes_on) second_line_ = line.text;
    if (goes_on && !word_ends) {
      info_ += line.raw;  // with the blanks it ends in, which end its last word
    } else {
      while (!info_.empty() && blank(info_.back())) info_.pop_back();
      if (!info_.empty()) info_ += kCut;
      info_ += line.raw.substr(line.raw.find_first_not_of(" \t"));
    }
    last_line_full_ = line.raw.size() >= kFullLine;
    info_coded_ = info_coded_ || has_code(line.raw);
    ++info_lines_;
  }

  // The ":86:" text of the current entry, joined over its lines, and the lines around it read
  // into the entry. The counterparty comes, field by field, from the first that names it of:
  // the text's sub-fields; the account opening a text of a free layout; the ":61:" line's
  // supplementary details; the ":61:" line's own tail; a second line of a free text that starts
  // afresh, unless the first opens with an account's shape (that layout names the party on its
  // first line, if anywhere). A layout that tells all leaves nothing to the others.
  void apply_information() {
    if (!entry_) return;
    Mt940Counterparty found;
    bool free_layout = true;
    if (info_lines_ > 0) {
      trim_in_place(info_);
      found = mt940_counterparty(info_);
      std::replace(info_.begin(), info_.end(), kCut, ' ');
      entry_->description = std::move(info_);
      free_layout = !opens_with_slash_tag(entry_->description);
      if (!found.complete && !found.name && !found.iban && free_layout) {
        read_free_layout(first_line_, entry_->description, found);
      }
    }
    if (!found.complete) {
      if (is_free_text(supplementary_)) fill_from(found, supplementary_counterparty(supplementary_));
      fill_from(found, std::move(tail_));
      if (!found.name && free_layout && is_free_text(second_line_) &&
          !looks_like_iban(first_line_.substr(0, first_line_.find(' ')))) {
        // A first line of data is description, and the second goes on with it.
        fill_from(found, free_line_counterparty(second_line_, holds_data(first_line_)));
      }
    }
    if (found.iban && account_key(*found.iban) == account_key(statement_.account_iban)) found.iban.reset();
    entry_->counterparty_name = std::move(found.name);
    entry_->counterparty_iban = std::move(found.iban);
    entry_->counterparty_bic = std::move(found.bic);
  }

  void end_entry() {
    apply_information();
    if (entry_) {
      statement_.entries.push_back(std::move(*entry_));
      entry_lines_.push_back(entry_line_);
    }
    entry_.reset();
    info_open_ = false;
    info_.clear();
    info_lines_ = 0;
    info_coded_ = false;
    first_line_ = {};
    second_line_ = {};
    supplementary_ = {};
    tail_ = {};
    after_61_ = false;
  }

  // The currency of the statement's first balance ("C131130CHF0,"): MT940 names it nowhere
  // else. Without a balance that names one the statement is in euros.
  void take_currency(std::string_view balance) {
    if (currency_read_ || balance.size() < 10) return;
    if (OptText code = currency_code(balance.substr(7, 3))) {
      statement_.currency = std::move(*code);
      currency_read_ = true;
    }
  }

  void end_statement() {
    end_entry();
    if (!statement_.account_iban.empty() || !statement_.entries.empty()) {
      if (!currency_read_ && floor_currency_) statement_.currency = std::move(*floor_currency_);
      drop_currency_suffix(statement_);
      hold_to_currency();
      set_statement_period(statement_);
      statements_.push_back(std::move(statement_));
    }
    statement_ = BankStatement{};
    entry_lines_.clear();
    currency_read_ = false;
    floor_currency_.reset();
  }

  // The currency is known once the statement has ended: its first balance may follow the
  // entries. An amount of more decimals than it has ends the read at the first such entry.
  void hold_to_currency() {
    if (statement_.entries.empty() || amount_fault_) return;
    const int places = decimals_(statement_.currency);
    for (std::size_t i = 0; i < statement_.entries.size(); ++i) {
      core::Decimal& amount = statement_.entries[i].amount;
      if (OptText why = hold_to_currency_decimals(amount, statement_.currency, places)) {
        amount_fault_ = where(entry_lines_[i]) + "Invalid amount '" + amount.to_string() + "': " + *why;
        return;
      }
    }
  }

  const CurrencyDecimals& decimals_;
  std::vector<BankStatement> statements_;
  BankStatement statement_;
  std::vector<std::size_t> entry_lines_;  // the ":61:" line of each entry of the statement
  std::optional<std::string> amount_fault_;  // the refusal of the first amount its currency does not hold
  bool currency_read_ = false;
  OptText floor_currency_;  // named by ":34F:"
  std::size_t line_nr_ = 0;       // of the line being read, in the whole file, from 1
  std::string_view reference_;    // the ":20:" of the statement being read
  std::string_view number_;       // its ":28C:"
  std::optional<BankEntry> entry_;
  std::size_t entry_line_ = 0;    // its ":61:" line
  bool info_open_ = false;
  std::string info_;
  std::size_t info_lines_ = 0;
  bool last_line_full_ = false;
  bool info_coded_ = false;  // the ":86:" text so far holds a "?NN" sub-field
  std::string_view first_line_;
  std::string_view second_line_;
  bool after_61_ = false;  // free lines now are the ":61:" line's supplementary details
  std::string_view supplementary_;
  Mt940Counterparty tail_;  // named on the ":61:" line itself
};

}  // namespace

Mt940Counterparty mt940_counterparty(std::string_view information) {
  Mt940Counterparty out;
  if (is_card_payment(information)) {
    out.complete = true;
    return out;
  }
  read_slash_fields(information, out);
  if (!opens_with_slash_tag(information)) {
    read_coded_fields(information, '?', out);
    read_coded_fields(information, '>', out);
    read_labelled_fields(information, out);
  }
  for (OptText* field : {&out.name, &out.iban, &out.bic}) {
    if (*field) std::replace((*field)->begin(), (*field)->end(), kCut, ' ');
  }
  if (out.name == "NOTPROVIDED") out.name.reset();  // the banks' placeholder, never a name
  return out;
}

core::Decimal parse_mt940_balance(std::string_view value) {
  if (value.size() <= 9) fail("MT940 balance too short: " + std::string(value));
  const std::string text = amount_text(value.substr(10));
  core::Decimal amount;
  try {
    amount = core::Decimal::parse(text);
  } catch (const core::DecimalParseError& e) {
    fail("Invalid balance '" + text + "': " + e.what());
  }
  return value.front() == 'D' ? -amount : amount;
}

BankEntry parse_mt940_statement_line(std::string_view value) { return read_statement_line(value).entry; }

BankStatementFile parse_mt940(std::string_view content, const CurrencyDecimals& decimals) {
  Mt940Reader reader(decimals);
  bool continues_line = false;
  for (std::size_t start = 0;;) {
    const std::size_t next = content.find("{4:", start);
    reader.read_block(content.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start),
                      continues_line);
    if (next == std::string_view::npos) break;
    // A "{4:" at the start of a line (as ING writes it) opens a line of the file that counts.
    continues_line = next > 0 && content[next - 1] != '\n';
    start = next + 3;
  }
  return reader.take();
}

}  // namespace brevanto::bank
