/*
 * Converts report rows and columns between their structs and JSON objects whose "type" member
 * decides which other members count. Reading takes two passes: the whole object is first held as
 * untyped values, then "type" is decoded and after it the members its variant uses. Writing needs
 * no holding step and emits "type" first, then the members that go with it.
 */
#include "custom_reports/wire.h"

namespace brevanto::json {
namespace {

using custom_reports::ColumnKindSpec;
using custom_reports::RowKind;

// A member kept as its JSON value until the variant is known; null counts as given.
struct Given {
  // Stays false when the key never appeared, since the codec's read for this type is what sets it.
  bool given = false;
  FreeValue value;
};

}  // namespace

template <>
struct JsonCustom<Given> {
  using Schema = FreeValue;
  static void read(Reader& r, Given& out) {
    r.read_free(out.value);
    out.given = true;
  }
  // Empty because held members are only ever read; the row and column writers emit their members
  // themselves.
  static void write(Writer&, const Given&) {}
};

namespace {

// Every member any variant of the two specs knows, held as read.
struct TaggedSpec {
  // Rows and columns share this set, so a row that carries "granularity" still parses and the
  // value is simply not looked at.
  Given type, level, dimension_id, granularity, current_year, previous_year, include_variance;
};

}  // namespace

template <>
struct JsonRecord<TaggedSpec> {
  using T = TaggedSpec;
  static constexpr std::string_view name = "spec";
  static constexpr MemberDesc members[] = {
      field<&T::type>("type", kDefaulted),
      field<&T::level>("level", kDefaulted),
      field<&T::dimension_id>("dimension_id", kDefaulted),
      field<&T::granularity>("granularity", kDefaulted),
      field<&T::current_year>("current_year", kDefaulted),
      field<&T::previous_year>("previous_year", kDefaulted),
      field<&T::include_variance>("include_variance", kDefaulted),
  };
};

namespace {

// Reads one held member as its typed value with the codec's own rules and refusal texts;
// a refusal points at the end of the row or column object and names the member.
template <class V>
void read_held(Reader& outer, const Given& held, std::string_view name, V& out) {
  // {"type":"dimension"} alone ends here with "missing field `dimension_id`".
  if (!held.given) outer.fail_data("missing field `" + std::string(name) + "`");
  // Back to text so that read_value can decode it like any plain member; the named local outlives
  // the sub-reader.
  const std::string text = held.value.dump();
  Reader sub(text);
  try {
    read_value(sub, out);
  } catch (ReadFailure& f) {
    // The inner offset counts within the re-dumped text and would mean nothing in the caller's
    // body.
    f.offset = outer.offset();
    f.path.push_back(PathSegment::member(name));
    throw;
  }
}

template <class V>
void read_held_or(Reader& outer, const Given& held, std::string_view name, V& out) {
  if (held.given) read_held(outer, held, name, out);
}

template <class E>
void write_enum(Writer& w, std::string_view key, E value) {
  w.key(key);
  write_value(w, value);
}

}  // namespace

void JsonCustom<custom_reports::IgnoredText>::read(Reader& r, custom_reports::IgnoredText&) {
  if (r.take_null()) return;
  std::string dropped;
  r.read_string(dropped);
}

void JsonCustom<custom_reports::IgnoredText>::write(Writer& w, const custom_reports::IgnoredText&) { w.null(); }

void JsonCustom<custom_reports::RowSpec>::read(Reader& r, custom_reports::RowSpec& out) {
  TaggedSpec tagged;
  read_value(r, tagged);
  // Clears leftovers, so members of the other variants hold their defaults.
  out = {};
  read_held(r, tagged.type, "type", out.kind);
  if (out.kind == RowKind::AccountGroup) read_held(r, tagged.level, "level", out.level);
  if (out.kind == RowKind::Dimension) read_held(r, tagged.dimension_id, "dimension_id", out.dimension_id);
}

void JsonCustom<custom_reports::RowSpec>::write(Writer& w, const custom_reports::RowSpec& v) {
  w.begin_object();
  write_enum(w, "type", v.kind);
  if (v.kind == RowKind::AccountGroup) {
    w.key("level");
    w.unsigned_integer(v.level);
  }
  if (v.kind == RowKind::Dimension) {
    w.key("dimension_id");
    w.string(v.dimension_id);
  }
  w.end_object();
}

void JsonCustom<custom_reports::ColumnSpec>::read(Reader& r, custom_reports::ColumnSpec& out) {
  TaggedSpec tagged;
  read_value(r, tagged);
  out = {};
  read_held(r, tagged.type, "type", out.kind);
  if (out.kind == ColumnKindSpec::Period || out.kind == ColumnKindSpec::PeriodComparison) {
    read_held(r, tagged.granularity, "granularity", out.granularity);
  }
  // A separate test, not an else: by the schema a period_comparison carries the granularity and
  // both years.
  if (out.is_comparison()) {
    read_held(r, tagged.current_year, "current_year", out.current_year);
    read_held(r, tagged.previous_year, "previous_year", out.previous_year);
    read_held_or(r, tagged.include_variance, "include_variance", out.include_variance);
  }
}

void JsonCustom<custom_reports::ColumnSpec>::write(Writer& w, const custom_reports::ColumnSpec& v) {
  w.begin_object();
  write_enum(w, "type", v.kind);
  if (v.kind == ColumnKindSpec::Period || v.kind == ColumnKindSpec::PeriodComparison) {
    write_enum(w, "granularity", v.granularity);
  }
  if (v.is_comparison()) {
    w.key("current_year");
    w.integer(v.current_year);
    w.key("previous_year");
    w.integer(v.previous_year);
    // Written even when the input left it out, so a definition read and written again spells out
    // the default.
    w.key("include_variance");
    w.boolean(v.include_variance);
  }
  w.end_object();
}

}  // namespace brevanto::json
