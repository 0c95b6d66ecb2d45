/*
 * Sends the test mail through the settings route as an administrator and checks the answer. With
 * an SMTP sink configured, the mail that arrives is inspected too; without one, a missing or empty
 * recipient and an unset smtp_host are refused.
 */
#include "auth_routes_stack.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {

class TestMail : public AuthRoutes {
 protected:
  void SetUp() override {
    add_user("alice", "secret-1");
    join("alice", "default", "Admin");
    start();
    session = login("alice", "secret-1");
  }
  HttpResponse send(const Json& body) {
    return post("/api/v1/settings/send-test-email", body, with_session(session));
  }
  std::string session;
};

TEST_F(TestMail, SendsTheTestMailThroughTheConfiguredServer) {
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  // The refusal test below leaves this step out, which is how it meets the empty smtp_host.
  configure_smtp(db.storage, sink, "none", options);

  const HttpResponse reply = send({{"to", "jan@example.nl"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"ok","message":"Test email sent successfully"})");
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json::array({"jan@example.nl"}));
  EXPECT_EQ(received[0]["subject"], "Brevanto - Test Email");
}

TEST_F(TestMail, RefusesAMissingRecipientAndReportsSendFailures) {
  // The recipient is checked before the mail settings: smtp_host is empty here as well, yet the
  // answer is about the address.
  EXPECT_EQ(error_of(send(Json::object())), "error.validation / Email address is required");
  EXPECT_EQ(error_of(send({{"to", ""}})), "error.validation / Email address is required");
  // smtp_host is empty in a fresh installation: the sender's reason travels in the key.
  const HttpResponse reply = send({{"to", "jan@example.nl"}});
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.email_send_failed");
  EXPECT_EQ(body_of(reply)["error_params"]["reason"], "Email not configured (smtp_host is empty)");
}

}  // namespace
}  // namespace brevanto::testing
