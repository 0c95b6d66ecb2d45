/*
 * Describes the JSON replies of the document routes: each JsonRecord specialisation lists one
 * struct's members with the keys they are written under. The specialisations stand in
 * brevanto::json, the namespace of the template itself.
 */
#pragma once
// The replies of the document routes.

#include <string_view>

#include "documents/store.h"
#include "documents/upload.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::documents {

using DocumentList = json::Items<DocumentRow, "DocumentList">;  // GET /documents

}  // namespace brevanto::documents

namespace brevanto::json {

template <>
struct JsonRecord<documents::DocumentRow> {
  using T = documents::DocumentRow;
  static constexpr std::string_view name = "DocumentRow";
  // mime_type is the type the client declared, not the one content_type_of finds.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::transaction_id>("transaction_id"),
      written<&T::filename>("filename"),
      written<&T::mime_type>("mime_type"),
      written<&T::size_bytes>("size_bytes"),
      written<&T::uploaded_at>("uploaded_at"),
  };
};

// POST /documents: {"status":"uploaded","id":..,"filename":..,"size":..}
template <>
struct JsonRecord<documents::StoredDocument> {
  using T = documents::StoredDocument;
  static constexpr std::string_view name = "DocumentUploaded";
  // The status is a constant with no member behind it. The key is "size" here but "size_bytes" in
  // the list.
  static constexpr MemberDesc members[] = {
      constant<"uploaded">("status"),
      written<&T::id>("id"),
      written<&T::filename>("filename"),
      written<&T::size>("size"),
  };
};

}  // namespace brevanto::json
