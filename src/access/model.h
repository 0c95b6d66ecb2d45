#pragma once
// The records of users, sessions, API keys and one-time codes as the access use cases hand
// them to their callers, and the audit rows those use cases ask to be written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::access {

// Who a login answer describes.
struct SessionUser {
  std::string id;
  std::string username;
  std::string display_name;
  std::vector<std::string> groups;
  std::vector<std::string> companies;
  std::optional<std::string> locale;  // left out of the answer when absent
};

// A session with the columns of its user that the session checks read.
struct SessionRow {
  std::string user_id;
  std::string expires_at;
  std::int64_t verified = 0;
  std::string username;
  std::string display_name;
  std::int64_t active = 0;
  std::optional<std::string> locale;
  std::optional<std::string> totp_secret;
};

struct NewUser {
  std::string id;
  std::string username;
  std::string password_hash;
  std::string display_name;
  std::optional<std::string> email;
};

// A group membership as the user list shows it.
struct UserGroup {
  std::string id;
  std::string name;
  std::string company_id;
};

// One account in the administrators' user list.
struct UserListing {
  std::string id;
  std::string username;
  std::string display_name;
  bool active = false;
  std::string created_at;
  std::optional<std::string> email;
  bool totp_enabled = false;
  std::vector<std::string> companies;
  std::vector<UserGroup> groups;  // distinct, by name
};

struct ApiKeyListing {
  std::string id;
  std::string name;
  std::string company_id;
  bool active = false;
  std::string created_at;
  std::string username;
};

// A pending client invitation.
struct Invite {
  std::string stored_token;  // the SHA-256 digest of the token
  std::string company_id;
  std::string email;
  std::string display_name;
  std::string group_ids_json;
  std::string expires_at;
};

}  // namespace brevanto::access
