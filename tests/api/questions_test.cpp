// Question threads over HTTP: the life of a thread, who writes as accountant in which company,
// which keys read and post, the message limits and the capped thread list.

#include <gtest/gtest.h>

#include <cstdio>

#include "client_stack.h"

namespace brevanto::testing {
namespace {

class Questions : public ClientStack {
 protected:
  Questions() : tx(book_on("2025-02-03", {"121.00"}, "121.00", "huur")) {}

  std::string thread_path(std::int64_t id, const std::string& tail = "") const {
    return "/api/v1/transactions/" + std::to_string(id) + "/questions" + tail;
  }
  HttpResponse post_message(const std::string& user, const std::string& body, std::int64_t id = 0,
                            const std::string& company = "acme") const {
    return send("POST", thread_path(id == 0 ? tx : id) + "?company_id=acme",
                Json{{"company_id", company}, {"body", body}}, as(user));
  }
  HttpResponse act(const std::string& action, const HeaderList& headers) const {
    return client().send("POST", thread_path(tx, "/" + action) + "?company_id=acme", headers);
  }
  Json thread(const std::string& user = "bea") const {
    const HttpResponse r = get(thread_path(tx) + "?company_id=acme", as(user));
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r)["thread"];
  }

  std::int64_t tx;
};

TEST_F(Questions, APostOpensTheThreadAndAnyNewMessageReopensIt) {
  EXPECT_EQ(get(thread_path(tx) + "?company_id=acme", as("kim")).body, R"({"messages":[],"thread":{"status":"none"}})");

  const HttpResponse first = post_message("kim", "  Wat is dit voor huur?\n");
  ASSERT_EQ(first.status, 200) << first.body;
  const Json posted = body_of(first);
  EXPECT_EQ(posted["status"], "posted");
  EXPECT_EQ(posted["author_role"], "client");
  const std::string created_at = posted["created_at"];
  EXPECT_TRUE(created_at.ends_with("+00:00")) << created_at;
  EXPECT_EQ(thread(), Json({{"status", "open"}, {"last_message_at", created_at}, {"last_message_by_role", "client"},
                            {"resolved_at", nullptr}}));

  const HttpResponse resolved = act("resolve", as("bea"));
  ASSERT_EQ(resolved.status, 200) << resolved.body;
  EXPECT_EQ(body_of(resolved)["status"], "resolved");
  EXPECT_EQ(thread()["status"], "resolved");
  EXPECT_EQ(thread()["resolved_at"], body_of(resolved)["resolved_at"]);
  EXPECT_EQ(text("SELECT resolved_by FROM transaction_question_threads WHERE transaction_id = " + std::to_string(tx)),
            "bea");

  // The client writes again: the thread is open and its resolver gone.
  ASSERT_EQ(post_message("kim", "Nog een vraag").status, 200);
  EXPECT_EQ(thread()["status"], "open");
  EXPECT_EQ(thread()["resolved_at"], nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_question_threads WHERE resolved_by IS NOT NULL"), 0);

  // The accountant answers, resolves and reopens.
  EXPECT_EQ(body_of(post_message("bea", "Dat is de kantoorhuur."))["author_role"], "accountant");
  ASSERT_EQ(act("resolve", as("bea")).status, 200);
  const HttpResponse reopened = act("reopen", as("boss"));
  EXPECT_EQ(reopened.body, R"({"status":"reopened"})");
  EXPECT_EQ(thread()["status"], "open");
  EXPECT_EQ(thread()["last_message_by_role"], "accountant");

  const Json messages = body_of(get(thread_path(tx) + "?company_id=acme", as("kim")))["messages"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["body"], "Wat is dit voor huur?");
  EXPECT_EQ(messages[0]["author_user_id"], "kim");
  EXPECT_EQ(messages[0]["author_display_name"], "kim");
  EXPECT_EQ(messages[2]["author_role"], "accountant");
  EXPECT_LT(messages[0]["id"].get<std::int64_t>(), messages[1]["id"].get<std::int64_t>());
}

TEST_F(Questions, OnlyAnAccountantResolvesOrReopensAndOnlyWithASession) {
  ASSERT_EQ(post_message("kim", "vraag").status, 200);
  for (const std::string action : {"resolve", "reopen"}) {
    SCOPED_TRACE(action);
    const HttpResponse client = act(action, as("kim"));
    EXPECT_EQ(client.status, 403);
    EXPECT_EQ(error_of(client), "error.access_denied / error.question.client_cannot_resolve");
    // An API key is no session user here; no credentials at all do not pass the door.
    const HttpResponse key = act(action, kAcmeKey);
    EXPECT_EQ(key.status, 401);
    EXPECT_EQ(body_of(key)["error_key"], "error.unauthorized");
    EXPECT_EQ(act(action, {}).status, 401);
  }
  EXPECT_EQ(thread()["status"], "open");
}

// The role is judged in the request's company ("acme"): through resolve, which needs no key,
// and through the role stored with a post by those who may post.
TEST_F(Questions, TheAuthorRoleComesFromTheGroupsInTheCompany) {
  testing::add_user(db.storage, "ian");
  add_session(db.storage, "s-ian", "ian");
  join_group(db.storage, "ian", "default", "Admin");
  struct Case {
    std::string user;
    std::string role;
    bool posts;
  };
  const std::vector<Case> cases = {
      {"bea", "accountant", true},   // Boekhouder here
      {"ada", "accountant", true},   // Api here
      {"boss", "accountant", true},  // Admin here
      {"beth", "client", true},      // Klant here, Boekhouder of another company
      {"amy", "client", true},       // Klant here, Admin of another company
      {"ian", "accountant", false},  // Admin of "default" only: an administrator of the installation
      {"kim", "client", true},       // Klant
      {"rita", "client", false},     // Readonly
      {"nora", "client", false},     // no group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(act("resolve", as(c.user)).status, c.role == "accountant" ? 200 : 403);
    EXPECT_EQ(act("reopen", as(c.user)).status, c.role == "accountant" ? 200 : 403);
    const HttpResponse posted = post_message(c.user, "bericht van " + c.user);
    if (c.posts) {
      EXPECT_EQ(body_of(posted)["author_role"], c.role) << posted.body;
    } else {
      EXPECT_EQ(posted.status, 403) << posted.body;
    }
  }
}

// Every company has an Admin group of its own; its members resolve and reopen the threads of
// that company only. Both companies are made at run time.
TEST_F(Questions, AnAdministratorOfOneCompanyResolvesNoThreadOfAnother) {
  for (const std::string company : {"alfa", "bravo"}) {
    ASSERT_EQ(send("POST", "/api/v1/companies", {{"id", company}, {"name", company + " BV"}}).status, 200);
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO transaction_question_threads (company_id, transaction_id, status, last_message_at) "
                     "VALUES (?1, 1, 'open', '2025-02-03T10:00:00+00:00')",
                     company);
  }
  testing::add_user(db.storage, "alice");
  add_session(db.storage, "s-alice", "alice");
  link_company(db.storage, "alice", "alfa");
  join_group(db.storage, "alice", "alfa", "Admin");
  const auto act_in = [&](const std::string& company, const std::string& action, const std::string& user) {
    return client().send("POST", "/api/v1/transactions/1/questions/" + action + "?company_id=" + company, as(user));
  };
  const auto status_in = [&](const std::string& company) {
    return text("SELECT status FROM transaction_question_threads WHERE company_id = '" + company + "'");
  };

  const HttpResponse refused = act_in("bravo", "resolve", "alice");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "");  // no member of bravo
  EXPECT_EQ(status_in("bravo"), "open");
  EXPECT_EQ(act_in("alfa", "resolve", "alice").status, 200);
  EXPECT_EQ(status_in("alfa"), "resolved");

  // The installation's administrator resolves bravo's; alice cannot reopen it.
  EXPECT_EQ(act_in("bravo", "resolve", "boss").status, 200);
  EXPECT_EQ(act_in("bravo", "reopen", "alice").status, 403);
  EXPECT_EQ(status_in("bravo"), "resolved");
  EXPECT_EQ(act_in("alfa", "reopen", "alice").status, 200);
  EXPECT_EQ(status_in("alfa"), "open");
}

TEST_F(Questions, ClientViewReadsAndPostsReportViewOnlyReadsBookingReviewOnlyPosts) {
  struct Case {
    std::string user;
    bool reads;
    bool posts;
  };
  const std::vector<Case> cases = {{"vera", true, true}, {"rex", true, false}, {"rev", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    for (const std::string& target : {thread_path(tx) + "?company_id=acme", std::string("/api/v1/questions/threads?company_id=acme")}) {
      const HttpResponse read = get(target, as(c.user));
      EXPECT_EQ(read.status, c.reads ? 200 : 403) << read.body;
      if (!c.reads) {
        EXPECT_EQ(error_of(read), "error.access_denied / error.permission_denied");
      }
    }
    const HttpResponse posted = post_message(c.user, "vraag");
    EXPECT_EQ(posted.status, c.posts ? 200 : 403) << posted.body;
    if (!c.posts) {
      EXPECT_EQ(error_of(posted), "error.access_denied / error.permission_denied");
    }
  }
  // An API key alone reads nothing, whatever its user holds.
  EXPECT_EQ(get(thread_path(tx) + "?company_id=acme", kAcmeKey).status, 403);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_questions"), 2);
}

TEST_F(Questions, AMessageHoldsOneToFourThousandBytesAfterTrimming) {
  expect_refused(post_message("kim", " \n\t \r\n"), 400, "error.question.empty_body");
  expect_refused(post_message("kim", std::string(4001, 'x')), 400, "error.question.too_long");
  // 1500 characters of three bytes each.
  std::string euros;
  for (int i = 0; i < 1500; ++i) euros += "\u20AC";
  expect_refused(post_message("kim", euros), 400, "error.question.too_long");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_questions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_question_threads"), 0);

  ASSERT_EQ(post_message("kim", "\n  " + std::string(4000, 'x') + " \n").status, 200);
  EXPECT_EQ(text("SELECT length(body) FROM transaction_questions"), "4000");
}

TEST_F(Questions, APostNeedsTheBookingInTheBodysCompany) {
  const HttpResponse missing = post_message("kim", "vraag", tx + 1000);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body_of(missing)["error_key"], "error.not_found");
  // Without a company in the body the post works in "default", which kim may not use.
  EXPECT_EQ(send("POST", thread_path(tx) + "?company_id=acme", Json{{"body", "vraag"}}, as("kim")).status, 403);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_questions"), 0);
}

TEST_F(Questions, TheListShowsTheHundredLatestThreadsOfTheAskedStatus) {
  ASSERT_EQ(post_message("kim", "een").status, 200);
  ASSERT_EQ(post_message("bea", "twee").status, 200);
  {
    // Two resolved and 101 open threads of bookings that no longer exist, all older, the
    // higher the number the later.
    auto conn = db.storage.acquire();
    for (int i = 0; i < 103; ++i) {
      char at[32];
      std::snprintf(at, sizeof at, "2024-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
      storage::execute(*conn,
                       "INSERT INTO transaction_question_threads (company_id, transaction_id, status, last_message_at) "
                       "VALUES ('acme', ?1, ?2, ?3)",
                       std::int64_t{5000 + i}, std::string(i < 2 ? "resolved" : "open"), std::string(at));
    }
  }
  const auto list = [&](const std::string& status) {
    const HttpResponse r = get("/api/v1/questions/threads?company_id=acme" + status, as("kim"));
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r)["items"];
  };
  const Json open = list("");
  ASSERT_EQ(open.size(), 100u);
  EXPECT_EQ(open[0], Json({{"transaction_id", tx},
                           {"status", "open"},
                           {"last_message_at", open[0]["last_message_at"]},
                           {"last_message_by_role", "accountant"},
                           {"resolved_at", nullptr},
                           {"tx_date", "2025-02-03"},
                           {"tx_description", "huur"},
                           {"journal_id", "MEMO"},
                           {"msg_count", 2}}));
  EXPECT_EQ(open[1]["transaction_id"], 5102);
  EXPECT_EQ(open[1]["tx_date"], nullptr);
  EXPECT_EQ(open[1]["msg_count"], 0);
  EXPECT_EQ(open[99]["transaction_id"], 5004);
  for (const Json& item : open) EXPECT_EQ(item["status"], "open");
  EXPECT_EQ(list("&status=Resolved"), open);
  EXPECT_EQ(list("&status=resolved").size(), 2u);
  EXPECT_EQ(list("&status=all").size(), 100u);
}

}  // namespace
}  // namespace brevanto::testing
