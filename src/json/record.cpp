/*
 * Walks a record's member table over an untyped record pointer, so the same loops serve different
 * record types. read_document owns the Reader and runs the callback; read_record takes the object
 * form and hands the array form to read_record_array. Nested records recurse through a member's
 * read function. Failures unwind as ReadFailure, gaining path segments, until read_document
 * converts them.
 */
#include "json/record.h"

#include <bitset>

namespace brevanto::json {
namespace {

std::string missing_element(std::size_t given, std::string_view name, std::size_t count) {
  return "invalid length " + std::to_string(given) + ", expected struct " + std::string(name) + " with " +
         std::to_string(count) + (count == 1 ? " element" : " elements");
}

void read_member(Reader& r, const MemberDesc& m, void* record, PathSegment (*segment)(const MemberDesc&, std::size_t),
                 std::size_t index) {
  try {
    m.read(r, record);
  } catch (ReadFailure& f) {
    // The innermost level catches first: a failure in lines[1].amount collects amount, then 1,
    // then lines.
    f.path.push_back(segment(m, index));
    throw;
  }
}

PathSegment by_name(const MemberDesc& m, std::size_t) { return PathSegment::member(m.name); }
PathSegment by_index(const MemberDesc&, std::size_t i) { return PathSegment::at(i); }

// The array form: member values in table order, without names.
void read_record_array(Reader& r, std::string_view name, std::span<const MemberDesc> members, void* record) {
  bool first = true;
  bool ended = false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!members[i].read) continue;
    // After the closing bracket next_element is not asked again, and the remaining readable
    // members must be kDefaulted. With three required members, [1,2] fails at i = 2 as "invalid
    // length 2".
    if (!ended && !r.next_element(first)) ended = true;
    if (ended) {
      if (members[i].flags & kDefaulted) continue;
      r.end_array();
      r.fail_data(missing_element(i, name, members.size()));
    }
    read_member(r, members[i], record, by_index, i);
  }
  r.end_array();
}

}  // namespace

void read_record(Reader& r, std::string_view name, std::span<const MemberDesc> members, void* record) {
  if (!r.begin_record("struct ", name)) return read_record_array(r, name, members, record);

  std::bitset<kMaxMembers> seen;
  bool first = true;
  std::string scratch;
  std::string_view key;
  while (r.next_key(first, scratch, key)) {
    // The index found here also addresses `seen`, which is unchecked, so a table may not exceed
    // kMaxMembers; read_value asserts that at compile time.
    std::size_t i = 0;
    while (i < members.size() && (members[i].name != key || !members[i].read)) ++i;
    if (i == members.size()) {
      // Unknown members, and those that are only written, are read as any JSON value and
      // dropped.
      r.colon();
      try {
        r.skip_value();
      } catch (ReadFailure& f) {
        f.path.push_back(PathSegment::member(key));
        throw;
      }
      continue;
    }
    if (seen[i]) r.fail_data("duplicate field `" + std::string(key) + "`");
    seen[i] = true;
    r.colon();
    read_member(r, members[i], record, by_name, i);
  }
  r.end_object();
  for (std::size_t i = 0; i < members.size(); ++i) {
    // An absent optional or defaulted member is left untouched, keeping what the caller's record
    // already held.
    if (!seen[i] && members[i].read && !(members[i].flags & (kOptional | kDefaulted))) {
      r.fail_data("missing field `" + std::string(members[i].name) + "`");
    }
  }
}

void write_members(Writer& w, std::span<const MemberDesc> members, const void* record) {
  for (const auto& m : members) {
    if ((m.flags & kOmitWhenAbsent) && !m.present(record)) continue;
    if (!m.name.empty()) w.key(m.name);  // a spread member writes its own keys
    m.write(w, record);
  }
}

void read_document(std::string_view text, bool with_path, void (*read)(Reader&, void*), void* out) {
  Reader r(text);
  try {
    read(r, out);
    r.finish();
  } catch (ReadFailure& f) {
    // A refusal that throws leaves from here, so no JsonError is built. It gets the path even when
    // with_path is false.
    if (f.refuse) f.refuse(f.value, path_text(f.path), std::move(f.road_refusal));
    throw JsonError(f.category, format_failure(f, text, with_path));
  }
}

}  // namespace brevanto::json
