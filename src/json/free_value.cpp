// Free JSON values (stored payloads, parameters) through the same reader and writer,
// so positions, paths and the nesting limit hold inside them too.

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/writer.h"

namespace brevanto::json {
namespace {

// Objects of up to 16 members are searched linearly. The 17th distinct key is still looked up that
// way, and the index is built when the next key arrives.
constexpr std::size_t kLinearLookup = 16;

}  // namespace

void Reader::read_free(nlohmann::ordered_json& out) {
  const int c = skip_ws();
  switch (c) {
    // Relies on this call never returning; otherwise control would fall into the null case.
    case -1: fail_syntax_peek("EOF while parsing a value");
    case 'n': ++pos_; ident("ull"); out = nullptr; return;
    case 't': ++pos_; ident("rue"); out = true; return;
    case 'f': ++pos_; ident("alse"); out = false; return;
    case '"': {
      ++pos_;
      std::string s;
      parse_str(s);
      out = std::move(s);
      return;
    }
    case '[': {
      enter();
      // Set before the first element, so that [] gives an empty array and not null.
      out = nlohmann::ordered_json::array();
      bool first = true;
      for (std::size_t i = 0; next_element(first); ++i) {
        try {
          read_free(out.emplace_back());
        } catch (ReadFailure& f) {
          // Segments are added from the inside out while the failure unwinds: a bad second element
          // under "a" pushes index 1, then "a".
          f.path.push_back(PathSegment::at(i));
          throw;
        }
      }
      end_array();
      return;
    }
    case '{': {
      enter();
      out = nlohmann::ordered_json::object();
      // The ordered map is a vector of pairs underneath; index it as one.
      auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(
          out.get_ref<nlohmann::ordered_json::object_t&>());
      // A repeated key keeps its first place and takes the last value. Large objects
      // get a hash index so that lookups stay cheap.
      std::unordered_map<std::string, std::size_t> index;
      bool first = true;
      std::string scratch;
      std::string_view key;
      while (next_key(first, scratch, key)) {
        colon();
        nlohmann::ordered_json* slot = nullptr;
        if (members.size() <= kLinearLookup) {
          for (auto& [k, v] : members) {
            if (k == key) slot = &v;
          }
        } else {
          // An empty index means it is not built yet. It stores positions, not pointers, because
          // growing the vector moves the members.
          if (index.empty()) {
            for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
          }
          if (auto it = index.find(std::string(key)); it != index.end()) slot = &members[it->second].second;
        }
        if (!slot) {
          members.emplace_back(std::string(key), nullptr);
          if (!index.empty()) index.emplace(std::string(key), members.size() - 1);
          // Taken after the append, which may move all members. The slot then stays valid, as
          // nothing is added to this object while its value is read.
          slot = &members.back().second;
        }
        try {
          read_free(*slot);
        } catch (ReadFailure& f) {
          f.path.push_back(PathSegment::member(key));
          throw;
        }
      }
      end_object();
      return;
    }
    default:
      break;
  }
  if (c != '-' && (c < '0' || c > '9')) fail_syntax_peek("expected value");
  if (c == '-') ++pos_;
  // The start passed on includes the sign: for "-5" at position 10, pos_ is 11 and the start is
  // 10.
  const Number n = parse_number(c != '-', c == '-' ? pos_ - 1 : pos_);
  switch (n.kind) {
    case Number::U64: out = n.u; return;
    case Number::I64: out = n.i; return;
    case Number::F64: out = n.f; return;
  }
}

void Writer::free_value(const nlohmann::ordered_json& v) {
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::boolean: return boolean(v.get<bool>());
    case T::number_integer: return integer(v.get<std::int64_t>());
    // Kept apart from signed integers so that values above the signed 64-bit range, such as
    // 18446744073709551615, are not turned negative.
    case T::number_unsigned: return unsigned_integer(v.get<std::uint64_t>());
    case T::number_float: return number(v.get<double>());
    case T::string: return string(v.get_ref<const std::string&>());
    case T::array:
      begin_array();
      for (const auto& e : v) free_value(e);
      return end_array();
    case T::object:
      begin_object();
      for (const auto& [k, e] : v.items()) {
        key(k);
        free_value(e);
      }
      return end_object();
    // Binary and discarded values have no JSON form, so they are written as null too.
    case T::null:
    case T::binary:
    case T::discarded:
      break;
  }
  null();
}

}  // namespace brevanto::json
