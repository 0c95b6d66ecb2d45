/*
 * Follows a client invitation from sending to acceptance: an administrator invites an address, the
 * returned token is looked up, and accepting it with a password makes the account. After the steps
 * the tests read the stored rows and the newest audit line. Refusals are compared as "Kind:text"
 * strings, and several tests go on after one to show what it left unchanged.
 */
#include "access/invitations.h"

#include "access/password.h"
#include "access/store.h"
#include "accounts_fixture.h"
#include "core/digest.h"

namespace brevanto::testing {
namespace {

class Invitations : public Accounts {
 protected:
  Invitations() {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
  }
  // The spaces around the name must be gone when the invitation is read back as "Klant BV".
  access::SentInvite invite(const std::string& email) {
    return access::invite_client(db.storage, "u-admin", {"acme", email, " Klant BV ", std::nullopt});
  }
};

TEST_F(Invitations, AnInvitationMakesOneAccountOnce) {
  const access::SentInvite sent = invite(" Klant@Example.NL ");
  EXPECT_EQ(sent.accept_url, "/klant-accept.html?token=" + sent.token);
  EXPECT_EQ(sent.mail_status, "failed");  // no mail server is set up
  // The table holds the SHA-256 digest of the token, not the token itself, so the row is found by
  // hashing sent.token first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_invites WHERE token = '" + core::sha256_hex(sent.token) + "'"), 1);
  // A failed mail does not undo the invitation: the row stays, the token works, and the audit line
  // records the failure with the expiry.
  EXPECT_EQ(audit().back(), "acme|client_invite|user|klant@example.nl|mail=failed expires=" + sent.expires_at);

  const access::InviteInfo info = access::invite_info(db.storage, sent.token);
  EXPECT_EQ(info.email, "klant@example.nl");
  EXPECT_EQ(info.display_name, "Klant BV");
  EXPECT_EQ(info.company_name, "Acme BV");

  // A password that is too short must not use the invitation up, since the next call accepts the
  // same token.
  EXPECT_EQ(refusal([&] { access::accept_invite(db.storage, sent.token, "kort"); }),
            "Validation:error.invite.password_too_short");
  const access::AcceptedInvite accepted = access::accept_invite(db.storage, sent.token, "wachtwoord-1");
  EXPECT_EQ(accepted.username, "klant@example.nl");
  EXPECT_EQ(accepted.company_id, "acme");
  EXPECT_EQ(access::linked_companies(db.storage, accepted.user_id), (std::vector<std::string>{"acme"}));
  EXPECT_EQ(access::user_group_names(db.storage, accepted.user_id), (std::vector<std::string>{"Klant"}));
  EXPECT_TRUE(access::verify_argon2(
      text("SELECT password_hash FROM users WHERE id = '" + accepted.user_id + "'"), "wachtwoord-1"));
  EXPECT_EQ(audit().back(), "acme|client_invite_accepted|user|" + accepted.user_id + "|klant@example.nl");

  // A token works once. Afterwards both accepting and looking it up are refused, and the first
  // account stays the only one.
  EXPECT_EQ(refusal([&] { access::accept_invite(db.storage, sent.token, "wachtwoord-2"); }),
            "Validation:error.invite.already_used");
  EXPECT_EQ(refusal([&] { access::invite_info(db.storage, sent.token); }), "Validation:error.invite.already_used");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'klant@example.nl'"), 1);
}

TEST_F(Invitations, ASecondInvitationForATakenAddressIsNotUsedUp) {
  const access::SentInvite first = invite("klant@example.nl");
  // Two invitations for one address may be open together; that the address is taken shows only on
  // acceptance.
  const access::SentInvite second = invite("klant@example.nl");
  access::accept_invite(db.storage, first.token, "wachtwoord-1");
  EXPECT_EQ(refusal([&] { access::accept_invite(db.storage, second.token, "wachtwoord-2"); }),
            "Validation:error.invite.user_exists");
  // Of the two rows only the first is marked as used; the refused acceptance leaves used_at of the
  // second empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_invites WHERE used_at IS NULL"), 1);
}

TEST_F(Invitations, RefusedInvitationsStoreNothing) {
  EXPECT_EQ(refusal([&] { invite("geen-adres"); }), "Validation:error.invite.invalid_email");
  EXPECT_EQ(refusal([&] {
              // A name of two spaces counts as no name.
              access::invite_client(db.storage, "u-admin", {"acme", "a@b.nl", "  ", std::nullopt});
            }),
            "Validation:error.invite.no_name");
  EXPECT_EQ(refusal([&] { access::invite_info(db.storage, "onbekend"); }), "Validation:error.invite.unknown_token");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_invites"), 0);
  EXPECT_TRUE(audit().empty());
}

}  // namespace
}  // namespace brevanto::testing
