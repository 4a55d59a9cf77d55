/*
 * Collects an HTTP answer piece by piece into one http_answer and turns a failed one into a single
 * log line. Header lines and body pieces both change the same record, a status line clearing it
 * first. The error text is then picked from the JSON or plain body, with the status line and the
 * error header as fallbacks. Escaping and cutting come last, so that every source of text passes
 * through them.
 */
#include "store/http_answer.h"

#include <algorithm>
#include <optional>

#include "json/json.h"

namespace fieldpoll {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds A to Z only, whatever the locale, since HTTP header names are compared without regard to
// case.
bool same_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct code_and_message {
  std::string Code;
  std::string Message;
};

// The "code" and "message" members of a JSON error body; the last matching member wins,
// as when decoding into a record. Anything else than an object (or null) is a failure.
std::optional<std::string> decode_json_error(std::string_view body, code_and_message& out) {
  auto parsed = json::parse(body);
  if (!parsed) return parsed.failure().text();
  const json::value& root = parsed.value();
  // Leaves both texts empty, so the caller falls back to the status.
  if (root.type == json::kind::null) return std::nullopt;
  if (root.type != json::kind::object) return std::string("json: error body is not an object");
  for (const json::member& m : root.members) {
    std::string* target = nullptr;
    if (json::equal_fold(m.key, "code")) {
      target = &out.Code;
    } else if (json::equal_fold(m.key, "message")) {
      target = &out.Message;
    } else {
      continue;
    }
    // A null keeps what an earlier member of the same name stored.
    if (m.item.type == json::kind::null) continue;
    if (m.item.type != json::kind::string) return "json: member \"" + m.key + "\" is not a string";
    *target = m.item.text;
  }
  return std::nullopt;
}

// How one byte of an answer's text is written in a log line.
std::string escaped_byte(unsigned char byte) {
  switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
  if (byte >= 0x20 && byte != 0x7f) return std::string(1, static_cast<char>(byte));
  constexpr char hex[] = "0123456789abcdef";
  // Two hex digits, high half first: byte 0x1b becomes "\x1b".
  return {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
}

bool continues_utf8_sequence(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

std::string_view without_trailing_line_breaks(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string error_text_of(const http_answer& answer) {
  code_and_message text;
  if (media_type(answer.ContentType) == "application/json") {
    // When decoding fails, its own message becomes the error text and any member already stored is
    // dropped.
    if (auto failure = decode_json_error(answer.Body, text)) return *failure;
  } else {
    text.Code = answer.StatusLine;
    text.Message = without_trailing_line_breaks(answer.Body);
  }
  // The fallbacks need both texts empty; with just one of them set, the result is the "Unexpected
  // status code" line below.
  if (text.Code.empty() && text.Message.empty()) {
    if (answer.StatusCode == 429) {
      text = {"too many requests", "exceeded rate limit"};
    } else if (answer.StatusCode == 503) {
      text = {"unavailable", "service temporarily unavailable"};
    } else {
      text = {answer.StatusLine, answer.InfluxdbError};
    }
  }
  if (!text.Code.empty() && !text.Message.empty()) return text.Code + ": " + text.Message;
  return "Unexpected status code " + std::to_string(answer.StatusCode);
}

}  // namespace

std::string one_line_answer_text(std::string_view text) {
  std::string out;
  std::size_t taken = 0;
  for (; taken < text.size(); ++taken) {
    const std::string piece = escaped_byte(static_cast<unsigned char>(text[taken]));
    // Tested before appending, so an escape goes in whole or not at all. The limit counts escaped
    // bytes, and the note about the cut comes on top of it.
    if (out.size() + piece.size() > max_answer_text) break;
    out += piece;
  }
  if (taken == text.size()) return out;
  // Back to the start of the character cut through: no broken UTF-8 sequence is left.
  std::size_t start = taken;
  while (start > 0 && taken - start < 3 && continues_utf8_sequence(text[start])) --start;
  // In valid UTF-8 the bytes stepped back over wrote one byte each, so the output shrinks by the
  // same count. With 1023 letters and then a three-byte character, the loop stops at 1024, start
  // goes back to 1023, and the note says 3 bytes cut. If three steps find no first byte, the text
  // is not valid UTF-8 and the cut stays where it was.
  if (!continues_utf8_sequence(text[start])) {
    out.resize(out.size() - (taken - start));
    taken = start;
  }
  return out + " ... (" + std::to_string(text.size() - taken) + " bytes cut)";
}

void take_header_line(http_answer& answer, std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    answer = http_answer{};
    // A line without a space leaves rest empty, and the status code then stays 0.
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    answer.StatusLine = rest;
    // Stops at the first character that is no digit: "404 Not Found" gives 4, 40, 404.
    for (std::size_t i = 0; i < 3 && i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      answer.StatusCode = answer.StatusCode * 10 + (rest[i] - '0');
    }
    return;
  }
  // The blank line that ends the headers.
  if (trim(line).empty()) {
    answer.HeadersComplete = true;
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim(line.substr(colon + 1));
  std::string* target = nullptr;
  bool* seen = nullptr;
  if (same_ascii_fold(name, "Content-Type")) {
    target = &answer.ContentType;
    seen = &answer.SeenContentType;
  } else if (same_ascii_fold(name, "X-Influxdb-Error")) {
    target = &answer.InfluxdbError;
    seen = &answer.SeenInfluxdbError;
  }
  // The first value wins. The flag is needed because that first value may itself be empty.
  if (target != nullptr && !*seen) {
    *seen = true;
    *target = value;
  }
}

void take_body_bytes(http_answer& answer, std::string_view bytes) {
  // The subtraction cannot wrap while Body grows only through here; once it is full, room is 0 and
  // nothing is appended.
  const std::size_t room = max_kept_body - answer.Body.size();
  answer.Body.append(bytes.substr(0, room));
}

std::string media_type(std::string_view content_type) {
  // Without a semicolon find gives npos and the whole value is taken. "Application/JSON;
  // charset=utf-8" ends as "application/json".
  std::string type(trim(content_type.substr(0, content_type.find(';'))));
  for (char& c : type) c = lower(c);
  return type;
}

std::string answer_error_text(const http_answer& answer) {
  return one_line_answer_text(error_text_of(answer));
}

}  // namespace fieldpoll
