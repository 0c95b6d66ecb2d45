#pragma once
// Reading an XML document in one forward pass into a tree of plain records, one member table
// per record type:
//
//   template <> struct XmlRecord<XafVatCode> {
//     using T = XafVatCode;
//     static constexpr std::string_view name = "XafVatCode";  // "struct XafVatCode" in refusals
//     static constexpr FieldDesc fields[] = {
//         field<&T::vat_id>("vatID"),
//         field<&T::vat_to_pay_acc_id>("vatToPayAccID"),
//     };
//   };
//   const XafAuditFile file = read_document<XafAuditFile>(text);  // or throws XmlError
//
// Children are matched by local name, byte for byte; "@name" keys read an attribute and
// "$text" the character data directly inside the record's element. What a member holds
// decides how it is read: std::string is a required text (kDefaulted: empty when absent),
// std::optional<std::string> an optional text, std::int32_t / std::int64_t / std::uint8_t /
// std::uint16_t a required whole number, a record type a required record, std::optional of one
// an optional record, std::vector of one a list (one unbroken run of elements; an item marked
// nil is no item). Children a record does not name are skipped whole; attributes it does not
// name are ignored.
//
// A document whose lists run long is read in the memory of one item by giving the list's item
// record a sink: each item, once read whole with its rules met, goes to the sink instead of
// staying in its list:
//
//   const ItemSink sinks[] = {item_sink<CamtEntry>([&](CamtEntry& e) { ... })};
//   const CamtDocument document = read_document<CamtDocument>(text, sinks);  // no entries kept
//
// A document too large for memory is read from a source, in two passes over its bytes (one
// measures it, the other parses), into a root the caller holds:
//
//   XafAuditFile file;
//   read_document(file, source, sinks);

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/byte_source.h"

namespace brevanto::formats::xml {

// The one message of a failed read ("missing field `vatID`", "duplicate field `trLine`", ...).
class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Cursor;  // the pull reader over the document, positioned at a node

enum class Occurs { required, defaulted, optional, list };

inline constexpr unsigned kDefaulted = 1u;  // a std::string member that reads empty when absent

struct FieldDesc {
  std::string_view key;
  std::string_view alias;  // a second element name that fills the same field
  Occurs occurs = Occurs::required;
  // Text-valued members (texts and whole numbers) take the text by the text rule; the others
  // read from the cursor at the field's start tag. Exactly one of the two is set.
  void (*from_text)(void* record, std::string&& text) = nullptr;
  void (*from_element)(Cursor& cursor, void* record) = nullptr;
  std::string_view item_record;  // a list's item record name, for the invalid-type message
};

template <class T>
struct XmlRecord {};

// Where the items of lists of one record type go instead of into their lists.
struct ItemSink {
  std::string_view item_record;  // the item's record name
  std::function<void(void* item)> take;
};

template <class T>
ItemSink item_sink(std::function<void(T&)> take) {
  return {XmlRecord<T>::name, [take = std::move(take)](void* item) { take(*static_cast<T*>(item)); }};
}

// Reads the record at the cursor's start tag up to and including its end tag.
void read_record(Cursor& cursor, std::span<const FieldDesc> fields, void* record);

// The root record from the document's first element, whatever its name.
void read_root(std::string_view text, std::string_view name, std::span<const FieldDesc> fields, void* record,
               std::span<const ItemSink> sinks = {});
void read_root(const core::ByteSource& source, std::string_view name, std::span<const FieldDesc> fields,
               void* record, std::span<const ItemSink> sinks = {});

// Hands the item just read to the cursor's sink for its record type; false when there is none.
bool hand_over(Cursor& cursor, std::string_view item_record, void* item);

// "invalid type: string \"13a\", expected u8"
[[noreturn]] void fail_invalid_type(std::string_view text, std::string_view expected);

// ---- implementation ---------------------------------------------------------------

namespace detail {

template <class T>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
  using Type = M;
};

template <class T>
inline constexpr bool is_record = requires { XmlRecord<T>::fields; };
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Inner = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using Inner = T;
};

std::int64_t parse_integer(const std::string& text, std::int64_t min, std::int64_t max, bool allow_minus,
                           std::string_view kind);

template <class N>
constexpr std::string_view integer_kind() {
  if constexpr (std::is_same_v<N, std::uint8_t>) {
    return "u8";
  } else if constexpr (std::is_same_v<N, std::uint16_t>) {
    return "u16";
  } else if constexpr (std::is_same_v<N, std::int32_t>) {
    return "i32";
  } else {
    return "i64";
  }
}

template <class R>
void read_into(Cursor& cursor, R& record) {
  read_record(cursor, XmlRecord<R>::fields, &record);
}

}  // namespace detail

template <auto Member>
constexpr FieldDesc field(std::string_view key, unsigned flags = 0, std::string_view alias = {}) {
  using Info = detail::MemberOf<decltype(Member)>;
  using C = typename Info::Class;
  using M = typename Info::Type;
  FieldDesc desc;
  desc.key = key;
  desc.alias = alias;
  if constexpr (std::is_same_v<M, std::string>) {
    desc.occurs = (flags & kDefaulted) ? Occurs::defaulted : Occurs::required;
    desc.from_text = [](void* r, std::string&& text) { static_cast<C*>(r)->*Member = std::move(text); };
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    desc.occurs = Occurs::optional;
    desc.from_text = [](void* r, std::string&& text) { static_cast<C*>(r)->*Member = std::move(text); };
  } else if constexpr (std::is_integral_v<M>) {
    static_assert(std::is_same_v<M, std::uint8_t> || std::is_same_v<M, std::uint16_t> ||
                  std::is_same_v<M, std::int32_t> || std::is_same_v<M, std::int64_t>);
    desc.from_text = [](void* r, std::string&& text) {
      static_cast<C*>(r)->*Member = static_cast<M>(detail::parse_integer(
          text, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(), std::is_signed_v<M>,
          detail::integer_kind<M>()));
    };
  } else if constexpr (detail::IsOptional<M>::value) {
    using R = typename detail::IsOptional<M>::Inner;
    static_assert(detail::is_record<R>);
    desc.occurs = Occurs::optional;
    desc.from_element = [](Cursor& cursor, void* r) { detail::read_into(cursor, (static_cast<C*>(r)->*Member).emplace()); };
  } else if constexpr (detail::IsVector<M>::value) {
    using R = typename detail::IsVector<M>::Inner;
    static_assert(detail::is_record<R>);
    desc.occurs = Occurs::list;
    desc.item_record = XmlRecord<R>::name;
    desc.from_element = [](Cursor& cursor, void* r) {
      M& items = static_cast<C*>(r)->*Member;
      detail::read_into(cursor, items.emplace_back());
      if (hand_over(cursor, XmlRecord<R>::name, &items.back())) items.pop_back();
    };
  } else {
    static_assert(detail::is_record<M>);
    desc.from_element = [](Cursor& cursor, void* r) { detail::read_into(cursor, static_cast<C*>(r)->*Member); };
  }
  return desc;
}

// The whole document read into its root record, the items of lists with a sink handed to it
// instead; throws XmlError with the one message.
template <class T>
T read_document(std::string_view text, std::span<const ItemSink> sinks = {}) {
  T root{};
  read_root(text, XmlRecord<T>::name, XmlRecord<T>::fields, &root, sinks);
  return root;
}

// The document of the source read into root, which sinks may look at as it fills (a list's
// record being read is the last of its list).
template <class T>
void read_document(T& root, const core::ByteSource& source, std::span<const ItemSink> sinks = {}) {
  read_root(source, XmlRecord<T>::name, XmlRecord<T>::fields, &root, sinks);
}

}  // namespace brevanto::formats::xml
