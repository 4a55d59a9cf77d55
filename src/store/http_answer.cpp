#include "store/http_answer.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/utf8.h"
#include "json/json.h"

namespace fieldpoll {
namespace {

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

constexpr char hex_digits[] = "0123456789abcdef";

// A code point some terminals or viewers act on instead of showing: a C1 control (0x9b
// starts a terminal command as ESC [ does) or a line or paragraph separator.
bool acted_on(char32_t code) { return (code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029; }

// How the character (or lone byte) at text[at] is written in a log line; `length` is set
// to the bytes it takes of `text`. A valid UTF-8 sequence is taken whole, so that a cut
// never falls inside one.
std::string escaped_piece(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  length = 1;
  switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  if (byte < 0x20 || byte == 0x7f) return {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  char32_t code = 0;
  if (!decode_utf8(text, at, code, length)) {
    // Not UTF-8: a lone byte of 0x80 to 0x9f is a C1 control to an 8-bit terminal.
    if (byte <= 0x9f) return {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
    return std::string(1, static_cast<char>(byte));
  }
  if (!acted_on(code)) return std::string(text.substr(at, length));
  std::string out = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code >> shift) & 0xf];
  return out;
}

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
  while (taken < text.size()) {
    std::size_t length = 0;
    const std::string piece = escaped_piece(text, taken, length);
    if (out.size() + piece.size() > max_answer_text) break;
    out += piece;
    taken += length;
  }
  if (taken == text.size()) return out;
  return out + " ... (" + std::to_string(text.size() - taken) + " bytes cut)";
}

void take_header_line(http_answer& answer, std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    answer = http_answer{};
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    answer.StatusLine = rest;
    for (std::size_t i = 0; i < 3 && i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      answer.StatusCode = answer.StatusCode * 10 + (rest[i] - '0');
    }
    return;
  }
  if (trim_ascii_space(line).empty()) {
    answer.HeadersComplete = true;
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim_ascii_space(line.substr(colon + 1));
  std::string* target = nullptr;
  bool* seen = nullptr;
  if (equal_ascii_fold(name, "Content-Type")) {
    target = &answer.ContentType;
    seen = &answer.SeenContentType;
  } else if (equal_ascii_fold(name, "X-Influxdb-Error")) {
    target = &answer.InfluxdbError;
    seen = &answer.SeenInfluxdbError;
  }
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
  return ascii_lower(trim_ascii_space(content_type.substr(0, content_type.find(';'))));
}

std::string answer_error_text(const http_answer& answer) {
  return one_line_answer_text(error_text_of(answer));
}

}  // namespace fieldpoll
