/*
 * Pairs plain C++ structs with compile-time tables that describe their JSON form. A struct in
 * brevanto::access holds the values that vary; its JsonRecord specialization in brevanto::json
 * names the record, lists each JSON name with a pointer to the member behind it, and adds fixed
 * texts such as "status" that have no C++ member. Several records, SessionUser and GroupDetail
 * among them, are declared in other headers and get just their table here. Code that turns one of
 * these types into JSON or back must include this header first, because an explicit specialization
 * has to be declared before the first use that would instantiate the template.
 */
#pragma once
// The wire forms of access: the request bodies of the user-group and two-factor routes, the
// records the administrators' lists carry (users with their companies and groups, API keys,
// groups with their keys and members), and the replies of the login, account, API-key,
// password, two-factor, invitation and group routes.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstddef>

#include <nlohmann/json_fwd.hpp>

#include "access/authentication.h"
#include "access/groups.h"
#include "access/invitations.h"
#include "access/model.h"
#include "access/store.h"
#include "access/totp.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::access {

using OptText = std::optional<std::string>;

struct GroupCreatePayload {  // POST /groups/create
  // An absent value (nullopt) and an empty string are different values here, so code that reads
  // the payload has to decide about both.
  OptText company_id;
  std::string name;
  OptText description;
  // A plain vector cannot tell a missing list from an empty one; both mean a group without
  // permissions. That is why this member, unlike the optional ones, carries kDefaulted in its
  // table.
  std::vector<std::string> permissions;

  // Compares member by member: an absent description is not equal to an empty one, and the
  // permissions compare in order, so {a, b} differs from {b, a}.
  friend bool operator==(const GroupCreatePayload&, const GroupCreatePayload&) = default;
};

struct GroupUpdatePayload {  // POST /groups/update: members left out stay unchanged
  // The one member that is not optional: it picks the group, while the others are values to
  // change. A description of "" is present and so counts as a change, unlike one that is left out.
  std::string id;
  OptText company_id;
  OptText name;
  OptText description;

  friend bool operator==(const GroupUpdatePayload&, const GroupUpdatePayload&) = default;
};

// POST /auth/totp/setup reads this optionally: a body that fails to read, or none, is
// handled like {}; any object is accepted and its members skipped.
struct TotpSetupBody {
  // With no members to compare, two bodies are equal whatever JSON they were read from.
  friend bool operator==(const TotpSetupBody&, const TotpSetupBody&) = default;
};

// ---- replies ----

struct LoggedIn {  // a login: the session id for "x-session-id", and who it is
  std::string session_id;
  SessionUser user;
};
struct SecondFactorPending {  // a password login that needs the one-time code next
  // Has the same JSON name as the session id of LoggedIn, but this session still waits for its
  // second step. A client has to tell the two replies apart by "status": "ok" against
  // "requires_2fa".
  std::string session_id;
};

// The enumerators are tied to the texts in JsonEnum<AuthMode> by position alone, so a new or moved
// one needs the same change there.
enum class AuthMode { MultiUser, SingleUser };
struct AuthModeReply {
  AuthMode mode = AuthMode::MultiUser;
};
struct SetupNeeded {
  bool needs_setup = false;
};
struct FirstAdminMade {
  std::string username;
};

using UserList = json::Items<UserListing, "UserList">;
using ApiKeyList = json::Items<ApiKeyListing, "ApiKeyList">;

// How many groups or companies the user has now.
struct UserGroupsSet {
  std::size_t groups = 0;
};
struct UserCompaniesSet {
  std::size_t companies = 0;
};
struct TemporaryPasswordMade {
  // The password in plain text. The database keeps just its hash, so the text cannot be read back
  // later, and this record must stay out of logs.
  std::string temporary_password;
};
struct LocaleChanged {
  std::string locale;
};
struct ApiKeyMade {  // the key text leaves the server here, once
  std::string id;
  std::string api_key;
  std::string name;
  std::string company_id;
};

// The answers that say the same whatever became of the request.
struct PasswordResetRequested {};
// These structs are empty because their whole reply is fixed text. Each is still a type of its
// own, since the type is what selects the JsonRecord specialization and with it the message.
struct PasswordResetDone {};
struct TwoFactorActivated {};
struct TwoFactorDisabled {};

// The group routes.
using GroupList = json::Items<GroupSummary, "GroupList">;

struct PermissionListing {  // one key of the permission catalogue
  std::string key;
  // "namespace" is a C++ keyword and cannot name a member; the table below maps this one to the
  // JSON name "namespace".
  std::string namespace_name;
  std::string description;
};
using PermissionList = json::Items<PermissionListing, "PermissionList">;

struct GroupPermissionsSet {  // how many keys the request gave
  std::size_t count = 0;
};

// The caller's own keys in a company, sorted: every key in single-user mode, else the
// session user's (none for an API key, whose user_id is then "").
struct SingleUserPermissions {
  std::vector<std::string> permissions;
};
struct UserPermissions {
  std::vector<std::string> permissions;
  // Present in this reply and not in SingleUserPermissions, which carries the flag "single_user"
  // instead; the two shapes let a client see which mode answered.
  std::string user_id;
};

// The reply to a stored invitation, whether or not its mail went out: "status" is the fixed text
// "invited" in both cases, and the outcome of the mail is told by mail_status and mail_error.
// Since accept_url is part of the reply, the link can still be handed over by other means after a
// failed mail.
struct InviteSent {
  std::string token;
  std::string expires_at;
  std::string accept_url;
  std::string mail_status;  // "sent" or "failed"
  // Why the mail did not go out, as an error reply says it (json::ErrorReply).
  std::optional<nlohmann::ordered_json> mail_error;
  // Optional like mail_error: both are marked kOmitWhenAbsent in the table, so a client must not
  // count on finding either name.
  std::optional<std::string> accept_url_warning;
};

}  // namespace brevanto::access

namespace brevanto::json {

// The name and the component differ here and in the update payload: "CreatePayload" is too general
// to stand for a group among other payloads, so the component spells out the group. The other
// records in this header give a name alone.
template <>
struct JsonRecord<access::GroupCreatePayload> {
  using T = access::GroupCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr std::string_view component = "GroupCreatePayload";
  // Each entry ties a member to its JSON name at compile time. Renaming the C++ member leaves the
  // wire unchanged, while editing the quoted text changes what clients must send.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::permissions>("permissions", kDefaulted),
  };
};

template <>
struct JsonRecord<access::GroupUpdatePayload> {
  using T = access::GroupUpdatePayload;
  static constexpr std::string_view name = "UpdatePayload";
  static constexpr std::string_view component = "GroupUpdatePayload";
  // The permissions of a group are not among these members, so an update through this payload
  // cannot touch them.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<access::TotpSetupBody> {
  static constexpr std::string_view name = "TotpSetupBody";
  // A std::array of size zero, because C++ has no built-in array without elements: the "members[]
  // = {}" form of the other records would not compile here.
  static constexpr std::array<MemberDesc, 0> members{};
};

template <>
struct JsonRecord<access::SessionUser> {
  using T = access::SessionUser;
  static constexpr std::string_view name = "SessionUser";
  // Nested as "user" inside the LoggedIn reply. The locale is marked kOmitWhenAbsent here, whereas
  // SessionInfo below writes its locale without that mark.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::username>("username"),
      written<&T::display_name>("display_name"),
      written<&T::groups>("groups"),
      written<&T::companies>("companies"),
      written<&T::locale>("locale", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<access::LoggedIn> {
  using T = access::LoggedIn;
  static constexpr std::string_view name = "LoggedIn";
  // "status" is fixed at "ok" because a login that still needs its code is a different type,
  // SecondFactorPending, with a table of its own.
  static constexpr MemberDesc members[] = {constant<"ok">("status"), written<&T::session_id>("session_id"),
                                           written<&T::user>("user")};
};

template <>
struct JsonRecord<access::SecondFactorPending> {
  using T = access::SecondFactorPending;
  static constexpr std::string_view name = "SecondFactorPending";
  static constexpr MemberDesc members[] = {constant<"requires_2fa">("status"), written<&T::session_id>("session_id"),
                                           constant<"TOTP verification required">("message")};
};

template <>
struct JsonRecord<access::SessionInfo> {
  using T = access::SessionInfo;
  static constexpr std::string_view name = "SessionInfo";
  // "valid" is a constant true with no C++ member behind it, so this record cannot describe an
  // invalid session; that case needs another reply.
  static constexpr MemberDesc members[] = {
      constant_flag<true>("valid"),
      written<&T::user_id>("user_id"),
      written<&T::username>("username"),
      written<&T::display_name>("display_name"),
      written<&T::groups>("groups"),
      written<&T::locale>("locale"),
  };
};

template <>
struct JsonEnum<access::AuthMode> {
  // In the order of the enumerators: MultiUser gives "multi_user" and SingleUser gives
  // "single_user". Swapping two texts would still compile and would report the wrong mode.
  static constexpr std::string_view texts[] = {"multi_user", "single_user"};
};

template <>
struct JsonRecord<access::AuthModeReply> {
  using T = access::AuthModeReply;
  // The record is named after the enum it reports, not after its C++ type AuthModeReply.
  static constexpr std::string_view name = "AuthMode";
  static constexpr MemberDesc members[] = {written<&T::mode>("mode")};
};

template <>
struct JsonRecord<access::SetupNeeded> {
  using T = access::SetupNeeded;
  static constexpr std::string_view name = "SetupNeeded";
  static constexpr MemberDesc members[] = {written<&T::needs_setup>("needs_setup")};
};

template <>
struct JsonRecord<access::FirstAdminMade> {
  using T = access::FirstAdminMade;
  static constexpr std::string_view name = "FirstAdminMade";
  static constexpr MemberDesc members[] = {constant<"created">("status"), written<&T::username>("username")};
};

template <>
struct JsonRecord<access::UserGroupsSet> {
  using T = access::UserGroupsSet;
  static constexpr std::string_view name = "UserGroupsSet";
  // Reports a number, not the groups themselves: a user left with two groups gives {"status":
  // "updated", "groups": 2}. In the user lists the same JSON name carries the groups.
  static constexpr MemberDesc members[] = {constant<"updated">("status"), written<&T::groups>("groups")};
};

template <>
struct JsonRecord<access::UserCompaniesSet> {
  using T = access::UserCompaniesSet;
  static constexpr std::string_view name = "UserCompaniesSet";
  static constexpr MemberDesc members[] = {constant<"updated">("status"), written<&T::companies>("companies")};
};

template <>
struct JsonRecord<access::TemporaryPasswordMade> {
  using T = access::TemporaryPasswordMade;
  static constexpr std::string_view name = "TemporaryPasswordMade";
  // The password travels beside a fixed message for the administrator, who has to pass it on;
  // there is no member that says which user it belongs to.
  static constexpr MemberDesc members[] = {
      constant<"password_reset">("status"),
      written<&T::temporary_password>("temporary_password"),
      constant<"Give this temporary password to the user. They should change it immediately.">("message"),
  };
};

template <>
struct JsonRecord<access::LocaleChanged> {
  using T = access::LocaleChanged;
  static constexpr std::string_view name = "LocaleChanged";
  static constexpr MemberDesc members[] = {constant<"ok">("status"), written<&T::locale>("locale")};
};

template <>
struct JsonRecord<access::ApiKeyMade> {
  using T = access::ApiKeyMade;
  static constexpr std::string_view name = "ApiKeyMade";
  // The only table here with the key text. ApiKeyListing further down has no such member, so a
  // client that drops this reply has to make a new key.
  static constexpr MemberDesc members[] = {
      constant<"created">("status"),
      written<&T::id>("id"),
      written<&T::api_key>("api_key"),
      written<&T::name>("name"),
      written<&T::company_id>("company_id"),
      constant<"Store this API key safely! It will not be shown again.">("warning"),
  };
};

template <>
struct JsonRecord<access::PasswordResetRequested> {
  static constexpr std::string_view name = "PasswordResetRequested";
  // Both texts are constants, so the reply cannot depend on the address. A member filled from the
  // lookup would tell the caller whether the address is known and defeat the wording.
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"),
      constant<"If the email address is known to us, you will receive a password reset link.">("message")};
};

template <>
struct JsonRecord<access::PasswordResetDone> {
  static constexpr std::string_view name = "PasswordResetDone";
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"), constant<"Password has been changed successfully. You can now log in.">("message")};
};

template <>
struct JsonRecord<access::TotpEnrolment> {
  using T = access::TotpEnrolment;
  static constexpr std::string_view name = "TotpEnrolment";
  // "ok" means that the secret was made and stored, not that two-factor login is on: that takes a
  // right code given to verify_totp_setup. The secret leaves in readable form here, as the
  // authenticator app needs it, though it is stored sealed.
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"),
      written<&T::secret>("secret"),
      written<&T::qr_uri>("qr_uri"),
      written<&T::qr_image>("qr_image"),
      constant<"Scan the QR code with your authenticator app and enter the code to activate 2FA.">("message"),
  };
};

template <>
struct JsonRecord<access::TwoFactorActivated> {
  static constexpr std::string_view name = "TwoFactorActivated";
  static constexpr MemberDesc members[] = {constant<"ok">("status"),
                                           constant<"Two-factor authentication has been activated.">("message")};
};

template <>
struct JsonRecord<access::TwoFactorDisabled> {
  static constexpr std::string_view name = "TwoFactorDisabled";
  static constexpr MemberDesc members[] = {constant<"ok">("status"),
                                           constant<"Two-factor authentication has been disabled.">("message")};
};

template <>
struct JsonRecord<access::InviteSent> {
  using T = access::InviteSent;
  static constexpr std::string_view name = "InviteSent";
  // mail_error is free-form JSON in C++, so its type says nothing about its shape; documented_as
  // names ErrorReply as the shape to describe.
  static constexpr MemberDesc members[] = {
      constant<"invited">("status"),
      written<&T::token>("token"),
      written<&T::expires_at>("expires_at"),
      written<&T::accept_url>("accept_url"),
      written<&T::mail_status>("mail_status"),
      documented_as<ErrorReply>(written<&T::mail_error>("mail_error", kOmitWhenAbsent)),
      written<&T::accept_url_warning>("accept_url_warning", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<access::InviteInfo> {
  using T = access::InviteInfo;
  static constexpr std::string_view name = "InviteInfo";
  // Carries names for display instead of ids, and neither the token nor a "status", unlike the
  // reply that made the invitation.
  static constexpr MemberDesc members[] = {
      written<&T::email>("email"),
      written<&T::display_name>("display_name"),
      written<&T::company_name>("company_name"),
      written<&T::expires_at>("expires_at"),
  };
};

template <>
struct JsonRecord<access::AcceptedInvite> {
  using T = access::AcceptedInvite;
  // The record name has the words the other way round from the C++ type AcceptedInvite.
  static constexpr std::string_view name = "InviteAccepted";
  static constexpr MemberDesc members[] = {
      constant<"activated">("status"),
      written<&T::user_id>("user_id"),
      written<&T::username>("username"),
      written<&T::company_id>("company_id"),
  };
};

template <>
struct JsonRecord<access::UserGroup> {
  using T = access::UserGroup;
  static constexpr std::string_view name = "UserGroup";
  // The company belongs to the entry because group ids are looked up per company: a user with
  // access to two companies can hold groups in both.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::company_id>("company_id"),
  };
};

template <>
struct JsonRecord<access::UserListing> {
  using T = access::UserListing;
  static constexpr std::string_view name = "UserListing";
  // Two-factor login shows up as the flag totp_enabled alone; neither a secret nor a password hash
  // is among the members, and a new member should keep to that.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::username>("username"),
      field<&T::display_name>("display_name"),
      field<&T::active>("active"),
      field<&T::created_at>("created_at"),
      field<&T::email>("email"),
      field<&T::totp_enabled>("totp_enabled"),
      field<&T::companies>("companies"),
      field<&T::groups>("groups"),
  };
};

template <>
struct JsonRecord<access::ApiKeyListing> {
  using T = access::ApiKeyListing;
  static constexpr std::string_view name = "ApiKeyListing";
  // Describes a key without its text: id and name identify it, and the key itself is in the
  // ApiKeyMade reply.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::company_id>("company_id"),
      field<&T::active>("active"),
      field<&T::created_at>("created_at"),
      field<&T::username>("username"),
  };
};

template <>
struct JsonRecord<access::GroupSummary> {
  using T = access::GroupSummary;
  static constexpr std::string_view name = "GroupSummary";
  // For lists, members and permissions are given as counts; GroupDetail has the same five leading
  // members and then the full lists.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::is_system>("is_system"),
      field<&T::created_at>("created_at"),
      field<&T::member_count>("member_count"),
      field<&T::permission_count>("permission_count"),
  };
};

template <>
struct JsonRecord<access::GroupMember> {
  using T = access::GroupMember;
  static constexpr std::string_view name = "GroupMember";
  // A short form of a user: company links, e-mail address and active flag are in UserListing.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::username>("username"),
      field<&T::display_name>("display_name"),
  };
};

template <>
struct JsonRecord<access::GroupDetail> {
  using T = access::GroupDetail;
  static constexpr std::string_view name = "GroupDetail";
  // "permissions" and "members" replace the two counts of GroupSummary, so a client that wants a
  // number takes the length of the list.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::is_system>("is_system"),
      field<&T::created_at>("created_at"),
      field<&T::permissions>("permissions"),
      field<&T::members>("members"),
  };
};

template <>
struct JsonRecord<access::PermissionListing> {
  using T = access::PermissionListing;
  static constexpr std::string_view name = "PermissionListing";
  static constexpr MemberDesc members[] = {
      written<&T::key>("key"),
      written<&T::namespace_name>("namespace"),
      written<&T::description>("description"),
  };
};

template <>
struct JsonRecord<access::GroupPermissionsSet> {
  using T = access::GroupPermissionsSet;
  static constexpr std::string_view name = "GroupPermissionsSet";
  static constexpr MemberDesc members[] = {constant<"updated">("status"), written<&T::count>("count")};
};

template <>
struct JsonRecord<access::SingleUserPermissions> {
  using T = access::SingleUserPermissions;
  static constexpr std::string_view name = "SingleUserPermissions";
  // "single_user" is a constant true and has no counterpart in UserPermissions, so a client tests
  // whether it is there, not whether it is false.
  static constexpr MemberDesc members[] = {written<&T::permissions>("permissions"),
                                           constant_flag<true>("single_user")};
};

template <>
struct JsonRecord<access::UserPermissions> {
  using T = access::UserPermissions;
  static constexpr std::string_view name = "UserPermissions";
  // user_id has no omit mark: for an API key it goes out as an empty string, not as a missing
  // name.
  static constexpr MemberDesc members[] = {written<&T::permissions>("permissions"), written<&T::user_id>("user_id")};
};

}  // namespace brevanto::json
