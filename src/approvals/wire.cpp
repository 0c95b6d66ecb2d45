/*
 * Translates rule triggers between JSON and their variant, and shapes the list of pending requests
 * into a reply. A trigger is read either from an object, whose "type" member may stand anywhere,
 * or from an array that starts with the tag. Both paths gather the remaining values as JSON text
 * in a buffer, then choose a record by the tag and parse that buffer as it. Writing yields the
 * object form alone, with "type" first.
 */
#include "approvals/wire.h"

#include <cstdlib>
#include <iterator>

#include "json/writer.h"

namespace brevanto::json {

using approvals::RuleTrigger;

// The kinds' members; their names give the refusals "struct variant RuleTrigger::X
// with N elements".
template <>
struct JsonRecord<RuleTrigger::Journal> {
  using T = RuleTrigger::Journal;
  static constexpr std::string_view name = "variant RuleTrigger::Journal";
  static constexpr MemberDesc members[] = {field<&T::journal_id>("journal_id")};
};
template <>
struct JsonRecord<RuleTrigger::AmountOver> {
  using T = RuleTrigger::AmountOver;
  static constexpr std::string_view name = "variant RuleTrigger::AmountOver";
  static constexpr MemberDesc members[] = {field<&T::amount>("amount"), field<&T::side>("side")};
};
template <>
struct JsonRecord<RuleTrigger::JournalAndAmount> {
  using T = RuleTrigger::JournalAndAmount;
  static constexpr std::string_view name = "variant RuleTrigger::JournalAndAmount";
  // The array form gives values by position after the tag, so reordering these fields changes what
  // such input means.
  static constexpr MemberDesc members[] = {
      field<&T::journal_id>("journal_id"), field<&T::amount>("amount"), field<&T::side>("side")};
};
template <>
struct JsonRecord<RuleTrigger::EntityChange> {
  using T = RuleTrigger::EntityChange;
  static constexpr std::string_view name = "variant RuleTrigger::EntityChange";
  static constexpr MemberDesc members[] = {field<&T::entity_type>("entity_type"), field<&T::operation>("operation")};
};

namespace {

// The order must follow the alternatives of RuleTrigger::kind, because write() indexes this table
// with kind.index(). The case numbers in member_count and read_tagged are the same positions.
constexpr std::string_view kTags[] = {"journal", "amount_over", "journal_and_amount", "entity_change"};

// The kind is known only once every member has been read, so the members are held
// as text and read again as the kind's record. A refusal at that stage stands at the
// trigger's closing brace or bracket, under the trigger's own path.
template <class Kind>
void read_kind(std::string_view held, std::size_t close, std::size_t given, RuleTrigger& out) {
  // Filled locally and moved into out at the end, so a refused trigger leaves out unchanged.
  Kind kind{};
  try {
    Reader held_reader(held);
    read_value(held_reader, kind);
    constexpr std::size_t count = std::size(JsonRecord<Kind>::members);
    // The object form passes 0 and never fails here. For ["journal", "a", "b"], given is 2 and
    // count is 1, which gives "invalid length 2, expected 1 element in sequence".
    if (given > count) {
      held_reader.fail_data("invalid length " + std::to_string(given) + ", expected " + std::to_string(count) +
                            (count == 1 ? " element in sequence" : " elements in sequence"));
    }
  } catch (ReadFailure& f) {
    // The offset counted within held, a rebuilt text, so it means nothing in the caller's input.
    f.offset = close;
    f.path.clear();
    throw;
  }
  out.kind = std::move(kind);
}

// The default stands for tag 3; a further kind needs its own case here and in read_tagged, or it
// would be handled as an entity change.
std::size_t member_count(std::size_t tag) {
  switch (tag) {
    case 0: return std::size(JsonRecord<RuleTrigger::Journal>::members);
    case 1: return std::size(JsonRecord<RuleTrigger::AmountOver>::members);
    case 2: return std::size(JsonRecord<RuleTrigger::JournalAndAmount>::members);
    default: return std::size(JsonRecord<RuleTrigger::EntityChange>::members);
  }
}

void read_tagged(std::size_t tag, std::string_view held, std::size_t close, std::size_t given, RuleTrigger& out) {
  switch (tag) {
    case 0: return read_kind<RuleTrigger::Journal>(held, close, given, out);
    case 1: return read_kind<RuleTrigger::AmountOver>(held, close, given, out);
    case 2: return read_kind<RuleTrigger::JournalAndAmount>(held, close, given, out);
    default: return read_kind<RuleTrigger::EntityChange>(held, close, given, out);
  }
}

// A refused tag is rethrown with its place added to the path: "type" in an object, index 0 in an
// array.
std::size_t read_tag(Reader& r, PathSegment segment) {
  try {
    return r.read_variant_identifier(kTags);
  } catch (ReadFailure& f) {
    f.path.push_back(std::move(segment));
    throw;
  }
}

// Skips one value and returns its text.
std::string_view hold_value(Reader& r, PathSegment segment) {
  // The result is a view into the reader's input, not a copy; both callers append it to their own
  // buffer.
  const std::size_t start = r.offset();
  try {
    r.skip_value();
  } catch (ReadFailure& f) {
    f.path.push_back(std::move(segment));
    throw;
  }
  return r.text().substr(start, r.offset() - start);
}

// {"journal_id": "J1", "type": "journal"} ends with tag 0 and only the journal_id member in held.
// Repeated or unknown members are not judged here; they are copied along for the record's reader
// to deal with.
void read_object_form(Reader& r, RuleTrigger& out) {
  std::optional<std::size_t> tag;
  std::string held = "{";
  bool first = true;
  std::string scratch;
  std::string_view key;
  while (r.next_key(first, scratch, key)) {
    if (key == "type") {
      if (tag) r.fail_data("duplicate field `type`");
      r.colon();
      tag = read_tag(r, PathSegment::member(key));
      continue;
    }
    // The flag first cannot decide on the comma, since "type" clears it without adding anything to
    // held.
    if (held.size() > 1) held += ',';
    held += to_json(std::string(key));
    held += ':';
    r.colon();
    held += hold_value(r, PathSegment::member(key));
  }
  r.end_object();
  // Checked only after the closing brace, because the tag may be the last member.
  if (!tag) r.fail_data("missing field `type`");
  held += '}';
  read_tagged(*tag, held, r.offset(), 0, out);
}

void read_array_form(Reader& r, RuleTrigger& out) {
  bool first = true;
  if (!r.next_element(first)) {
    r.end_array();
    r.fail_data("missing field `type`");
  }
  const std::size_t tag = read_tag(r, PathSegment::at(0));
  // Only as many elements as the kind has members are read as members; a surplus is
  // refused after them.
  const std::size_t count = member_count(tag);
  std::string held = "[";
  std::size_t given = 0;
  while (r.next_element(first)) {
    // The tag occupies index 0, so the first member is element 1 in the path. Surplus values are
    // still skipped and counted, which lets read_kind report the full length.
    const std::string_view value = hold_value(r, PathSegment::at(given + 1));
    if (given < count) {
      if (given > 0) held += ',';
      held += value;
    }
    ++given;
  }
  r.end_array();
  held += ']';
  read_tagged(tag, held, r.offset(), given, out);
}

}  // namespace

void JsonCustom<approvals::RuleTrigger>::read(Reader& r, RuleTrigger& out) {
  if (r.begin_record("internally tagged enum ", "RuleTrigger")) {
    read_object_form(r, out);
  } else {
    read_array_form(r, out);
  }
}

void JsonCustom<approvals::RuleTrigger>::write(Writer& w, const RuleTrigger& trigger) {
  w.begin_object();
  w.key("type");
  w.string(kTags[trigger.kind.index()]);
  // The members go into the object already open, beside "type" rather than nested under it.
  std::visit([&](const auto& kind) { write_members(w, JsonRecord<std::decay_t<decltype(kind)>>::members, &kind); },
             trigger.kind);
  w.end_object();
}

}  // namespace brevanto::json

namespace brevanto::approvals {
namespace {

// The exact total as a JSON floating-point number, as the front-end shows it.
double as_double(const core::Decimal& value) {
  const std::string text = value.to_string();
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  // strtod leaves end at the start of the text when it could parse nothing; the total is then 0.
  return end == text.c_str() ? 0 : d;
}

}  // namespace

// A pending_change_id makes an item an entity change, and its transaction_id is then left out of
// the reply. The debit totals must be in the list beforehand; an item without one shows 0.0. Items
// keep their order.
PendingItemList pending_reply(const PendingList& list) {
  PendingItemList reply;
  for (const PendingRequest& item : list.items) {
    const bool of_change = item.pending_change_id.has_value();
    const auto total = list.debit_totals.find(item.transaction_id);
    // Values are matched by position, so this sequence must follow the reply item's members; two
    // swapped neighbours of the same type would still compile.
    reply.items.push_back({item.id,
                           of_change ? std::nullopt : std::optional(item.transaction_id),
                           item.pending_change_id,
                           of_change ? PendingKind::Entity : PendingKind::Transaction,
                           item.rule_id,
                           item.rule_name,
                           item.mode,
                           item.required_group_id,
                           item.status,
                           item.created_at,
                           item.tx_date,
                           item.tx_description,
                           item.journal_id,
                           item.is_posted,
                           total == list.debit_totals.end() ? 0.0 : as_double(total->second),
                           item.entity_type,
                           item.operation,
                           item.entity_id,
                           item.payload});
  }
  return reply;
}

}  // namespace brevanto::approvals
