// Any answer a server may send (status line, headers, body) must give an error text
// without crashing. Input: the answer's head, an empty line, then its body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "store/http_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t head_end = input.find("\r\n\r\n");
  std::string_view head = input.substr(0, head_end);
  const std::string_view body = head_end == std::string_view::npos ? std::string_view() : input.substr(head_end + 4);

  fieldpoll::http_answer answer;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::size_t taken = end == std::string_view::npos ? head.size() : end + 2;
    fieldpoll::take_header_line(answer, head.substr(0, taken));
    head.remove_prefix(taken);
  }
  fieldpoll::take_header_line(answer, "\r\n");
  // The body arrives in pieces, as from the network.
  for (std::size_t at = 0; at < body.size(); at += 1000) fieldpoll::take_body_bytes(answer, body.substr(at, 1000));

  const std::string text = fieldpoll::answer_error_text(answer);
  // One refused write is one log line: never empty, cut at its limit (plus the marker
  // that counts what was cut), and no control byte left unescaped.
  if (text.empty() || text.size() > fieldpoll::max_answer_text + 40) std::abort();
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
  }
  // Nor a character a terminal or viewer acts on: a C1 control, as UTF-8 or as a lone
  // byte, or a line or paragraph separator.
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) std::abort();
    if (text.compare(at, 3, "\xe2\x80\xa8") == 0 || text.compare(at, 3, "\xe2\x80\xa9") == 0) std::abort();
    char32_t code = 0;
    std::size_t length = 0;
    if (fieldpoll::decode_utf8(text, at, code, length)) {
      at += length - 1;
    } else if (byte >= 0x80 && byte <= 0x9f) {
      std::abort();
    }
  }
  return 0;
}
