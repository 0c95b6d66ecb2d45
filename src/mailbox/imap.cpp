/*
 * Speaks the client side of IMAP over TLS: it logs in, selects a folder, fetches unseen mail and
 * marks as seen what the caller has stored. Commands go through Impl::run, which sends one and
 * reads responses up to its tagged completion, handing untagged ones to a callback. read_response
 * separates literals from text, and ValueParser joins them again for FETCH. The methods share the
 * receive buffer and the broken flag, after which no further command is sent. fetch_imap_mailbox
 * shows the order of calls; logout must be the last, as it gives up the connection.
 */
#include "mailbox/imap.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <string>
#include <string_view>

#include "core/log.h"
#include "core/unicode.h"
#include "mailbox/filters.h"
#include "mailbox/mime.h"
#include "mailbox/tls_stream.h"

namespace brevanto::mailbox {
namespace {

// One response line may run long (a SEARCH of many UIDs), but not without end.
constexpr std::size_t kMaxLineBytes = 16u * 1024 * 1024;

std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto_mailbox"); }

// A response the client cannot read, or a server that went away.
struct ProtocolError {
  std::string text;
};

// One response: its text with each literal left as its "{n}" marker, and the literals in order
// (nothing for one above kMaxMessageBytes, which was read past unkept).
struct Response {
  // For "* 1 FETCH (BODY[] {5}", five bytes and ")", the text is "* 1 FETCH (BODY[] {5})" and the
  // five bytes are the one literal.
  std::string text;
  std::vector<std::optional<std::string>> literals;
};

// The tagged end of a command: "A3 no Mailbox is full" gives the status "NO" and the text "Mailbox
// is full".
struct Completion {
  std::string status;  // "OK", "NO" or "BAD"
  std::string text;
};

// A parsed value of a response: an atom (NIL included), a string (quoted or literal) or a list.
struct Value {
  enum class Kind { Atom, String, List };
  Kind kind = Kind::Atom;
  std::string text;
  bool oversized = false;  // a literal above the cap
  std::vector<Value> items;
};

// Recursive descent over one response text: "(UID 7 BODY[] {5})" becomes a list of four items. It
// refers to the text and the literals without owning them, so both must outlive it, and it moves
// the literals out, so a response can be parsed only once.
class ValueParser {
 public:
  ValueParser(std::string_view text, std::vector<std::optional<std::string>>& literals)
      : text_(text), literals_(literals) {}

  Value parse() {
    skip_spaces();
    if (pos_ >= text_.size()) throw ProtocolError{"unexpected end of a response"};
    const char c = text_[pos_];
    if (c == '(') return list();
    if (c == '"') return quoted();
    if (c == '{') return literal();
    return atom();
  }
  bool at_end() {
    skip_spaces();
    return pos_ >= text_.size();
  }

 private:
  void skip_spaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  Value list() {
    Value value{Value::Kind::List, "", false, {}};
    ++pos_;
    for (;;) {
      // Spaces go first, so that "(A )" ends at its bracket and parse never meets the ")".
      skip_spaces();
      if (pos_ >= text_.size()) throw ProtocolError{"unterminated list in a response"};
      if (text_[pos_] == ')') {
        ++pos_;
        return value;
      }
      value.items.push_back(parse());
    }
  }
  Value quoted() {
    Value value{Value::Kind::String, "", false, {}};
    for (++pos_; pos_ < text_.size(); ++pos_) {
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return value;
      }
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // string: "a\"b" is read as a"b.
      if (c == '\\' && pos_ + 1 < text_.size()) c = text_[++pos_];
      value.text += c;
    }
    throw ProtocolError{"unterminated string in a response"};
  }
  Value literal() {
    const std::size_t close = text_.find('}', pos_);
    // Markers and literals pair up by order alone; the number in the braces is not read again.
    if (close == std::string_view::npos || next_literal_ >= literals_.size()) throw ProtocolError{"bad literal in a response"};
    pos_ = close + 1;
    std::optional<std::string>& content = literals_[next_literal_++];
    // A literal that was read past becomes an empty string flagged oversized, which keeps it apart
    // from one of zero bytes.
    Value value{Value::Kind::String, "", !content.has_value(), {}};
    if (content) value.text = std::move(*content);
    return value;
  }
  // An atom; a section such as BODY[HEADER.FIELDS (FROM)] belongs to it up to its "]".
  Value atom() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '(' && text_[pos_] != ')') {
      if (text_[pos_] == '[') {
        const std::size_t close = text_.find(']', pos_);
        if (close == std::string_view::npos) throw ProtocolError{"unterminated section in a response"};
        pos_ = close;
      }
      ++pos_;
    }
    // Reached when a value starts with ")", which begins no kind of value; an empty atom would be
    // returned otherwise.
    if (pos_ == start) throw ProtocolError{"unexpected character in a response"};
    return Value{Value::Kind::Atom, std::string(text_.substr(start, pos_ - start)), false, {}};
  }

  std::string_view text_;
  std::vector<std::optional<std::string>>& literals_;
  std::size_t pos_ = 0;
  std::size_t next_literal_ = 0;
};

// The whole text must be a number that fits: "12" gives 12, while "", "12)" and "4294967296" give
// nothing.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// {3, 7, 12} becomes "3,7,12", so one command covers the whole list. No UIDs give an empty set,
// which is no valid command argument; the callers return before that.
std::string uid_set(const std::vector<std::uint32_t>& uids) {
  std::string set;
  for (const std::uint32_t uid : uids) {
    if (!set.empty()) set += ',';
    set += std::to_string(uid);
  }
  return set;
}

// A line break would end the command early, and the server would read what follows as a command of
// its own. Quoting cannot express one, so imap_connect refuses such values before it quotes them.
bool has_line_break(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

// The counterpart of ValueParser::quoted: a"b goes out as "a\"b".
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// The first word of a text (upper-cased) and the rest after one space.
std::pair<std::string, std::string_view> split_word(std::string_view text) {
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  // The rest is a view into the caller's text and must not outlive it. Only one space is skipped,
  // so after a double space the next word comes out empty.
  return {core::ascii_upper(word), space == std::string_view::npos ? std::string_view() : text.substr(space + 1)};
}

}  // namespace

// The base class is initialised before the members, so the lambda still reads the text before it
// moves into text_. what() carries the prefix of the kind, text_ the bare reason.
MailboxError::MailboxError(Kind kind, std::string text)
    : std::runtime_error([&] {
        switch (kind) {
          case Kind::Connection: return "IMAP connection failed: " + text;
          case Kind::Login: return "IMAP login failed: " + text;
          case Kind::Select: return "IMAP folder select failed: " + text;
          case Kind::Search: return "IMAP search failed: " + text;
          case Kind::Fetch: break;
        }
        return "IMAP fetch failed: " + text;
      }()),
      kind_(kind),
      text_(std::move(text)) {}

struct ImapSession::Impl {
  TlsStream stream;
  std::string password;  // only to keep it out of error texts
  bool broken = false;   // a failed exchange left the connection unusable
  // Bytes before pos are used up, those from pos on are still unread. One read may bring several
  // lines or part of a literal, so read_line and read_literal both continue from here.
  std::string buffer;
  std::size_t pos = 0;
  unsigned next_tag = 1;

  Impl(TlsStream s, std::string pw) : stream(std::move(s)), password(std::move(pw)) {}

  std::string redact(std::string text) const {
    // An empty string is found at every position, so the loop below would insert "***" without
    // end.
    if (password.empty()) return text;
    // The quoted form goes first: a password holding a quote or backslash is sent escaped, and a
    // search for the plain form would miss it.
    for (const std::string& secret : {mailbox::quoted(password), password}) {
      // The search resumes behind the three asterisks; otherwise a password such as "*" would be
      // found again in its own replacement.
      for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
      }
    }
    return text;
  }

  // Drops what was read and appends what the server sends next.
  void fill() {
    // An unfinished line stays at the front of the buffer. Positions taken before this call no
    // longer hold.
    buffer.erase(0, pos);
    pos = 0;
    char chunk[16384];
    buffer.append(chunk, stream.read_some(chunk, sizeof chunk));
  }

  std::string read_line() {
    for (;;) {
      const std::size_t end = buffer.find('\n', pos);
      if (end != std::string::npos) {
        std::string line = buffer.substr(pos, end - pos);
        pos = end + 1;
        // The carriage return is optional here, so a line ended by a bare line feed is read as
        // well.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      // Counts only unread bytes without a line end, which bounds the memory a server can claim by
      // never finishing a line.
      if (buffer.size() - pos > kMaxLineBytes) throw ProtocolError{"response line too long"};
      fill();
    }
  }

  // A literal of size bytes, or nothing after reading past one above the cap.
  std::optional<std::string> read_literal(std::uint64_t size) {
    // An oversized literal is still read to its end, because its bytes would otherwise be taken
    // for the next response lines.
    const bool keep = size <= kMaxMessageBytes;
    std::string content;
    while (size > 0) {
      if (pos == buffer.size()) fill();
      // Takes no more than the literal needs, so the rest of its line stays in the buffer. With 10
      // bytes wanted and 4 buffered, it takes 4, fills, then takes 6.
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size() - pos));
      if (keep) content.append(buffer, pos, take);
      pos += take;
      size -= take;
    }
    if (!keep) return std::nullopt;
    return content;
  }

  Response read_response() {
    Response response;
    for (;;) {
      std::string line = read_line();
      response.text += line;
      // read_line bounds one line; this bounds the sum of the lines that literals join into one
      // response.
      if (response.text.size() > kMaxLineBytes) throw ProtocolError{"response too long"};
      // A line that ends in "{n}" (or "{n+}") announces a literal of n bytes, then the line goes on.
      if (line.empty() || line.back() != '}') return response;
      const std::size_t open = line.rfind('{');
      if (open == std::string::npos) return response;
      // For "X {42}" the length is 6 and the brace stands at 2, so two characters from position 3
      // are taken: "42".
      std::string_view digits = std::string_view(line).substr(open + 1, line.size() - open - 2);
      if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
      std::uint64_t size = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
      // Braces without a plain number are ordinary text that happens to end the line, so the
      // response is complete.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return response;
      response.literals.push_back(read_literal(size));
    }
  }

  // Sends the command under a new tag and reads up to its tagged completion; untagged
  // responses on the way go to on_untagged.
  Completion run(std::string_view command, const std::function<void(Response&)>& on_untagged = {}) {
    const std::string tag = "A" + std::to_string(next_tag++);
    stream.write_all(tag + " " + std::string(command) + "\r\n");
    // A BYE is not a failure in itself, since LOGOUT is answered with one before its completion.
    // Its text is kept for the case that the connection then ends, where it explains more than the
    // stream error.
    std::string farewell;
    for (;;) {
      Response response;
      try {
        response = read_response();
      } catch (const StreamError& e) {
        // Only read errors are converted; a failed write leaves run as StreamError, which is why
        // callers catch both types.
        throw ProtocolError{farewell.empty() ? e.text : "server said goodbye: " + farewell};
      }
      if (response.text.starts_with("* ")) {
        if (split_word(std::string_view(response.text).substr(2)).first == "BYE") farewell = response.text.substr(6);
        if (on_untagged) on_untagged(response);
        continue;
      }
      if (response.text.starts_with("+")) continue;  // no literal of ours waits for it
      // The space belongs to the comparison: without it, tag "A1" would also accept the completion
      // of "A12".
      if (response.text.starts_with(tag + " ")) {
        const auto [status, text] = split_word(std::string_view(response.text).substr(tag.size() + 1));
        return {status, std::string(text)};
      }
      throw ProtocolError{"unexpected response: " + response.text.substr(0, 200)};
    }
  }

  // Runs the command; a failed exchange or a completion other than OK becomes MailboxError of
  // the kind, and leaves the connection unusable.
  void expect_ok(MailboxError::Kind kind, std::string_view command,
                 const std::function<void(Response&)>& on_untagged = {}) {
    std::string failure;
    try {
      const Completion done = run(command, on_untagged);
      if (done.status == "OK") return;
      failure = done.status + " " + done.text;
    } catch (const StreamError& e) {
      failure = e.text;
    } catch (const ProtocolError& e) {
      failure = e.text;
    }
    // Set after a plain NO too, and when a callback threw with responses still unread. A later
    // logout then only closes the stream.
    broken = true;
    // The server's text may repeat the LOGIN command, so the password is taken out before the text
    // leaves the session.
    throw MailboxError(kind, redact(failure));
  }
};

// These members stand after Impl because a unique_ptr can delete its object only where the type is
// complete.
ImapSession::ImapSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImapSession::ImapSession(ImapSession&&) noexcept = default;
ImapSession& ImapSession::operator=(ImapSession&&) noexcept = default;
ImapSession::~ImapSession() = default;

ImapSession imap_connect(const ImapConfig& config) {
  using Kind = MailboxError::Kind;
  // Refused before a connection is opened, so the password never travels unencrypted.
  if (!config.use_tls) throw MailboxError(Kind::Connection, "error.mailbox.tls_required");
  std::optional<TlsStream> stream;
  try {
    stream.emplace(TlsStream::connect(config.host, config.port, config.timeout));
  } catch (const StreamError& e) {
    throw MailboxError(Kind::Connection, (e.stage == StreamError::Stage::Tcp ? "TCP: " : "TLS: ") + e.text);
  }
  auto impl = std::make_unique<ImapSession::Impl>(std::move(*stream), config.password);
  try {
    // An IMAP server speaks first. The greeting must be read before a command is sent, or run
    // would take it for an untagged response to LOGIN.
    const Response greeting = impl->read_response();
    const auto [star, rest] = split_word(greeting.text);
    const std::string status = split_word(rest).first;
    // A server that turns the client away greets with "* BYE ..." and ends up here, with its words
    // in the error.
    if (star != "*" || (status != "OK" && status != "PREAUTH")) {
      throw ProtocolError{"unexpected greeting: " + greeting.text.substr(0, 200)};
    }
  } catch (const StreamError& e) {
    throw MailboxError(Kind::Connection, "greeting: " + e.text);
  } catch (const ProtocolError& e) {
    throw MailboxError(Kind::Connection, "greeting: " + impl->redact(e.text));
  }
  if (has_line_break(config.username) || has_line_break(config.password)) {
    throw MailboxError(Kind::Login, "the user name or password holds a line break");
  }
  impl->expect_ok(Kind::Login, "LOGIN " + mailbox::quoted(config.username) + " " + mailbox::quoted(config.password));
  if (has_line_break(config.folder)) throw MailboxError(Kind::Select, "the folder name holds a line break");
  // SELECT opens the folder for writing, which mark_seen needs; EXAMINE would open it read-only.
  impl->expect_ok(Kind::Select, "SELECT " + mailbox::quoted(config.folder));
  return ImapSession(std::move(impl));
}

std::vector<FetchedMail> ImapSession::fetch_unseen(const MailboxFilterSet& filters) {
  using Kind = MailboxError::Kind;
  std::vector<std::uint32_t> uids;
  impl_->expect_ok(Kind::Search, "UID SEARCH UNSEEN", [&](Response& response) {
    const auto [word, rest] = split_word(std::string_view(response.text).substr(2));
    // A server may put other untagged news, such as "* 5 EXISTS", between command and completion;
    // it is skipped.
    if (word != "SEARCH") return;
    for (std::string_view numbers = rest; !numbers.empty();) {
      const auto [number, tail] = split_word(numbers);
      if (const auto uid = read_u32(number)) uids.push_back(*uid);
      numbers = tail;
    }
  });
  std::vector<FetchedMail> accepted;
  if (uids.empty()) return accepted;

  // PEEK keeps the server from setting the Seen flag by itself, so a mail that is not stored stays
  // unseen. The answer names the item BODY[] without PEEK. Mails are judged as they arrive, so
  // rejected ones are not held in memory.
  impl_->expect_ok(Kind::Fetch, "UID FETCH " + uid_set(uids) + " (UID BODY.PEEK[])", [&](Response& response) {
    const auto [number, rest] = split_word(std::string_view(response.text).substr(2));
    const auto [word, items_text] = split_word(rest);
    // The number before FETCH is the position in the folder, not the UID, so it is only checked;
    // the UID comes from the items.
    if (word != "FETCH" || !read_u32(number)) return;
    ValueParser parser(items_text, response.literals);
    const Value items = parser.parse();
    if (items.kind != Value::Kind::List || !parser.at_end()) throw ProtocolError{"bad FETCH response"};
    std::optional<std::uint32_t> uid;
    const Value* body = nullptr;
    // Items alternate between name and value, in an order the server chooses, and may include some
    // that were not asked for.
    for (std::size_t i = 0; i + 1 < items.items.size(); i += 2) {
      const std::string name = core::ascii_upper(items.items[i].text);
      const Value& value = items.items[i + 1];
      if (name == "UID") uid = read_u32(value.text);
      if (name == "BODY[]" && value.kind == Value::Kind::String) body = &value;
    }
    // A mail skipped here is not returned and so not marked: it stays unseen and is met again by
    // the next search.
    if (!uid || body == nullptr || body->oversized) return;
    std::optional<FetchedMail> mail = parse_mail(*uid, body->text);
    if (!mail) return;
    // Must come before matches, which counts the attachments that are left.
    std::erase_if(mail->attachments, [](const FetchedAttachment& a) { return !is_document_attachment(a.content_type, a.filename); });
    if (filters.matches(*mail)) accepted.push_back(std::move(*mail));
  });
  return accepted;
}

void ImapSession::mark_seen(const std::vector<std::uint32_t>& uids) {
  if (uids.empty() || impl_->broken) return;
  std::string failure;
  try {
    // The untagged answers (the new flags) are not needed.
    const Completion done = impl_->run("UID STORE " + uid_set(uids) + " +FLAGS (\\Seen)");
    if (done.status == "OK") return;
    // A NO or BAD is a complete answer that leaves both sides in step, so broken stays false and
    // logout can still send its command.
    failure = done.status + " " + done.text;
  } catch (const StreamError& e) {
    failure = e.text;
    impl_->broken = true;
  } catch (const ProtocolError& e) {
    failure = e.text;
    impl_->broken = true;
  }
  // The mails are stored by now, so a failure is logged and not thrown. Those left unseen will be
  // fetched again.
  log()->warn("Failed to mark IMAP messages as Seen: {}", impl_->redact(failure));
}

void ImapSession::logout() {
  // A second logout, or one on a session that was moved from, does nothing.
  if (!impl_) return;
  if (!impl_->broken) {
    try {
      impl_->run("LOGOUT");
    } catch (const StreamError&) {
    } catch (const ProtocolError&) {
    }
  }
  impl_->stream.close();
  impl_.reset();
}

std::size_t fetch_imap_mailbox(const ImapConfig& config, const MailboxFilterSet& filters, const StoreMail& store) {
  ImapSession session = imap_connect(config);
  const std::vector<FetchedMail> mails = session.fetch_unseen(filters);
  if (mails.empty()) {
    session.logout();
    return 0;
  }
  std::vector<std::uint32_t> stored;
  try {
    for (const FetchedMail& mail : mails) {
      store(mail);
      // Added only after store returns. If the second of three mails throws, just the first is
      // marked as seen.
      stored.push_back(mail.uid);
    }
  } catch (...) {
    // What is in the inbox is marked; the rest stays unseen for the next poll.
    session.mark_seen(stored);
    // mark_seen and logout swallow stream and protocol errors, so the throw below passes on the
    // error from store itself.
    session.logout();
    throw;
  }
  session.mark_seen(stored);
  session.logout();
  return mails.size();
}

}  // namespace brevanto::mailbox
