// What the writer keeps of a server's answer, and the error text made from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fieldpoll {

// At most this much of an answer's body is kept; the rest is read and dropped.
inline constexpr std::size_t max_kept_body = 64 * 1024;

struct http_answer {
  long StatusCode = 0;        // the three digits of the status line
  std::string StatusLine;     // as received without the protocol: "404 Not Found"
  std::string ContentType;    // first "Content-Type" value, "" when absent
  std::string InfluxdbError;  // first "X-Influxdb-Error" value, "" when absent
  bool SeenContentType = false;
  bool SeenInfluxdbError = false;
  bool HeadersComplete = false;
  std::string Body;           // at most max_kept_body bytes
};

// Takes one raw header line (CRLF included) of an answer. A status line starts a new
// answer, so that only the final answer after any interim (1xx) ones is kept.
void take_header_line(http_answer& answer, std::string_view line);

// Keeps as much of a piece of the body as fits under max_kept_body.
void take_body_bytes(http_answer& answer, std::string_view bytes);

// The media type of a Content-Type value: parameters and whitespace dropped, lower case.
std::string media_type(std::string_view content_type);

// At most this much of a text taken from an answer goes into an error text.
inline constexpr std::size_t max_answer_text = 1024;

// A text from the store's answer made fit for one log line: every byte 0 to 31 and 127
// written as an escape ("\n", "\r", "\t", "\xHH" for the others), so are the C1 controls
// and the line and paragraph separators ("\u0085", "\u2028"; "\xHH" for a C1 byte that is
// not UTF-8), and a text that would grow beyond max_answer_text cut there (never inside an
// escape or a UTF-8 sequence),
// followed by " ... (N bytes cut)" counting the bytes of `text` left out. A text without
// such bytes that fits is returned unchanged.
std::string one_line_answer_text(std::string_view text);

// The error text of an answer whose status is outside 200 to 299, as one log line: a
// store must not be able to forge lines of the collector's log.
std::string answer_error_text(const http_answer& answer);

}  // namespace fieldpoll
