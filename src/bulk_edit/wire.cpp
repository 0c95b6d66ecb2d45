/*
 * Reads and writes the bulk action, a JSON object whose "type" picks the variant, and builds the
 * apply reply and audit text. Since the type may come after the members it governs, reading takes
 * two passes: the first holds each known member as raw text, the second parses those the chosen
 * variant needs. Tags and members are addressed by position, so the order of kTags and kMembers is
 * part of the logic.
 */
#include "bulk_edit/wire.h"

#include <array>
#include <iterator>

#include "json/writer.h"

namespace brevanto::json {
namespace {

using bulk_edit::AddAttachment;
using bulk_edit::BulkAction;
using bulk_edit::ChangeVatCode;
using bulk_edit::MoveAccount;
using bulk_edit::RecomputeMargin;

// In the order of BulkAction's variants.
constexpr std::string_view kTags[] = {"move_account", "change_vat_code", "add_attachment", "recompute_margin"};

// Every member any variant has; a variant reads its own and ignores the others.
constexpr std::string_view kMembers[] = {"new_account_id", "from_vat_code_id", "to_vat_code_id",
                                         "filename",       "mime_type",        "data_base64"};
constexpr std::size_t kMemberCount = std::size(kMembers);

// A member's value as it stands in the text, kept until the variant is known.
struct Held {
  // A view into the reader's text, not a copy, so it must not outlive that text.
  std::string_view text;
  int times = 0;
};

// Returns kMemberCount for a key that no variant has; callers must test for it before indexing.
std::size_t member_index(std::string_view key) {
  for (std::size_t i = 0; i < kMemberCount; ++i) {
    if (kMembers[i] == key) return i;
  }
  return kMemberCount;
}

// Adds the key to the path of a failure on its way out, so the error tells which member it arose
// in. The step is a plain function pointer, so its lambda cannot capture and gets its target
// through out.
void with_path(Reader& r, std::string_view key, void (*step)(Reader&, void*), void* out) {
  try {
    step(r, out);
  } catch (ReadFailure& f) {
    f.path.push_back(PathSegment::member(key));
    throw;
  }
}

// Reads one held member of the variant as a string; refusals stand at the end of the action
// object and name the member.
std::string take(const Reader& outer, const std::array<Held, kMemberCount>& held, std::size_t index) {
  const std::string_view name = kMembers[index];
  // Missing and repeated members are refused here rather than during the scan, so they matter only
  // for members the variant uses.
  if (held[index].times == 0) outer.fail_data("missing field `" + std::string(name) + "`");
  if (held[index].times > 1) outer.fail_data("duplicate field `" + std::string(name) + "`");
  std::string value;
  Reader sub(held[index].text);
  try {
    sub.read_string(value);
  } catch (ReadFailure& f) {
    // The sub-reader counts from the start of the held slice, so its offset would mislead in the
    // whole text; the outer reader's position replaces it.
    f.offset = outer.offset();
    f.path.push_back(PathSegment::member(name));
    throw;
  }
  return value;
}

}  // namespace

void JsonCustom<BulkAction>::read(Reader& r, BulkAction& out) {
  if (!r.begin_record("internally tagged enum ", "BulkAction")) {
    r.fail_data("invalid type: sequence, expected internally tagged enum BulkAction");
  }
  std::optional<std::size_t> tag;
  std::array<Held, kMemberCount> held{};
  bool first = true;
  std::string scratch;
  std::string_view key;
  while (r.next_key(first, scratch, key)) {
    if (key == "type") {
      // Unlike the other members, a second type is refused at once, whatever the variant.
      if (tag) r.fail_data("duplicate field `type`");
      r.colon();
      std::size_t read_tag = 0;
      with_path(r, key, [](Reader& in, void* o) { *static_cast<std::size_t*>(o) = in.read_variant_identifier(kTags); },
                &read_tag);
      tag = read_tag;
      continue;
    }
    const std::size_t index = member_index(key);
    r.colon();
    const std::size_t start = r.offset();
    with_path(r, key, [](Reader& in, void*) { in.skip_value(); }, nullptr);
    // Keeps the latest slice and raises the count. A value that starts at offset 20 and ends at 27
    // is held as 7 characters, quotes included; its type is not checked until take.
    if (index < kMemberCount) held[index] = {r.text().substr(start, r.offset() - start), held[index].times + 1};
  }
  r.end_object();
  if (!tag) r.fail_data("missing field `type`");
  // The cases follow kTags and the numbers passed to take follow kMembers. Braced initialisers run
  // left to right, so with several members missing the first one listed is reported.
  switch (*tag) {
    case 0: out = MoveAccount{take(r, held, 0)}; break;
    case 1: out = ChangeVatCode{take(r, held, 1), take(r, held, 2)}; break;
    case 2: out = AddAttachment{take(r, held, 3), take(r, held, 4), take(r, held, 5)}; break;
    default: out = RecomputeMargin{};
  }
}

void JsonCustom<BulkAction>::write(Writer& w, const BulkAction& action) {
  w.begin_object();
  w.key("type");
  // The variant's index selects the tag, so BulkAction and kTags must be reordered together.
  w.string(kTags[action.index()]);
  const auto member = [&](std::string_view name, const std::string& value) {
    w.key(name);
    w.string(value);
  };
  if (const auto* move = std::get_if<MoveAccount>(&action)) {
    member("new_account_id", move->new_account_id);
  } else if (const auto* change = std::get_if<ChangeVatCode>(&action)) {
    member("from_vat_code_id", change->from_vat_code_id);
    member("to_vat_code_id", change->to_vat_code_id);
  } else if (const auto* add = std::get_if<AddAttachment>(&action)) {
    member("filename", add->filename);
    member("mime_type", add->mime_type);
    member("data_base64", add->data_base64);
  }
  w.end_object();
}

}  // namespace brevanto::json

namespace brevanto::bulk_edit {

BulkApplied apply_reply(const BulkApplyResult& result) {
  // The empty braces stand for audit_id, which is written as null.
  return {result.status, result.affected_transactions, result.affected_lines, {}, result.note};
}

std::string bulk_audit_details(std::string_view action, const std::optional<BulkFilter>& filter,
                               const BulkApplyResult& result, const std::optional<std::string>& user_id) {
  json::Writer w;
  w.begin_object();
  w.key("action");
  w.string(action);
  w.key("filter");
  // An absent filter is recorded as an object with empty members, the same as an empty filter.
  json::write_value(w, filter.value_or(BulkFilter{}));
  w.key("affected_transactions");
  w.integer(result.affected_transactions);
  w.key("affected_lines");
  w.integer(result.affected_lines);
  w.key("user");
  json::write_value(w, user_id);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::bulk_edit
