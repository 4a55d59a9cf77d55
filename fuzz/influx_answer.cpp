// Any answer a server may send (status line, headers, body) must give an error text
// without crashing. Input: the answer's head, an empty line, then its body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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
  // A control byte is written as \xHH: at most four bytes for one (invalid UTF-8 in a
  // JSON text becomes U+FFFD, three).
  if (text.empty() || text.size() > 4 * size + 64) std::abort();
  return 0;
}
