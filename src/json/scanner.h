// The one pass over JSON text that both the syntax check and the readers build on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/json.h"

namespace fieldpoll::json {
namespace scan_detail {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An offset at or past the end means the text stopped too early; otherwise the message gives the
// zero-based byte offset.
inline error syntax_error(std::string_view text, std::size_t at) {
  if (at >= text.size()) return error("unexpected end of JSON input");
  return error("invalid character at offset " + std::to_string(at));
}

}  // namespace scan_detail

// One pass over the text, iterative with an explicit stack of open containers. Reports
// the structure to `sink` as it goes: begin(kind), key(raw), scalar(kind, raw), end().
// String literals are reported without their quotes and still escaped.
template <class Sink>
class scanner {
 public:
  // Keeps only a view and a reference, so the text and the sink must outlive the scanner.
  scanner(std::string_view text, Sink& sink) : text_(text), sink_(sink) {}

  // After run(): where it stopped (on a failure, the first byte that is not JSON, or the
  // end of the text), and whether it failed on nesting rather than on a byte.
  std::size_t offset() const { return at_; }
  bool too_deep() const { return too_deep_; }

  // A state machine: each turn skips spaces, then handles what `next` asks for. For "[1,2]" it
  // reports begin(array), scalar 1, scalar 2 and end(), passing through first_element,
  // after_value, value, after_value and after_value again. It returns at the first error, or when
  // a value is complete and no container is open.
  status run() {
    want next = want::value;
    for (;;) {
      skip_space();
      switch (next) {
        case want::first_element:
          // An empty array may close only here. After a comma `next` is plain value, so "[1,]"
          // fails at the bracket.
          if (peek(']')) {
            close();
            next = want::after_value;
            break;
          }
          [[fallthrough]];
        case want::value:
          if (status started = value_start(next); !started.ok()) return started;
          break;
        case want::first_key:
          // As with arrays, '}' is accepted in place of a key only right after '{', so a trailing
          // comma in an object fails.
          if (peek('}')) {
            close();
            next = want::after_value;
            break;
          }
          [[fallthrough]];
        case want::key: {
          if (!peek('"')) return scan_detail::syntax_error(text_, at_);
          const std::size_t start = at_;
          if (!skip_string()) return scan_detail::syntax_error(text_, at_);
          // `start` is already past the opening quote, so only the closing one is cut off: for
          // "ab" at offset 0, start is 1, at_ is 4 and the length is 2.
          sink_.key(text_.substr(start, at_ - start - 1));
          skip_space();
          if (!peek(':')) return scan_detail::syntax_error(text_, at_);
          next = want::value;
          break;
        }
        case want::after_value:
          if (open_.empty()) {
            // Spaces are already skipped, so whatever is left is a second value or garbage: "1 2"
            // fails at offset 2.
            if (at_ != text_.size()) return scan_detail::syntax_error(text_, at_);
            return {};
          }
          if (peek(',')) {
            // The innermost container decides both what follows a comma and which bracket may
            // close it, so "[1}" is an error.
            next = open_.back() == kind::object ? want::key : want::value;
          } else if (peek(open_.back() == kind::object ? '}' : ']')) {
            close();
          } else {
            return scan_detail::syntax_error(text_, at_);
          }
          break;
      }
    }
  }

 private:
  enum class want { value, first_element, first_key, key, after_value };

  // Consumes `c` if it is next.
  bool peek(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void skip_space() {
    while (at_ < text_.size() && scan_detail::is_space(text_[at_])) ++at_;
  }

  // Call only after the closing bracket is consumed, with a container open; this keeps begin and
  // end calls paired for the sink.
  void close() {
    open_.pop_back();
    sink_.end();
  }

  status value_start(want& next) {
    if (at_ >= text_.size()) return scan_detail::syntax_error(text_, at_);
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      if (open_.size() >= max_depth) {
        too_deep_ = true;
        return error("exceeded max depth at offset " + std::to_string(at_));
      }
      ++at_;
      const kind k = c == '{' ? kind::object : kind::array;
      open_.push_back(k);
      sink_.begin(k);
      next = k == kind::object ? want::first_key : want::first_element;
      return {};
    }
    const std::size_t start = at_;
    kind k = kind::null;
    bool ok = false;
    if (c == '"') {
      ++at_;
      ok = skip_string();
      k = kind::string;
    } else if (c == '-' || scan_detail::is_digit(c)) {
      ok = skip_number();
      k = kind::number;
    } else if (c == 't' || c == 'f') {
      ok = skip_word(c == 't' ? "true" : "false");
      k = kind::boolean;
    } else if (c == 'n') {
      ok = skip_word("null");
    }
    if (!ok) return scan_detail::syntax_error(text_, at_);
    if (k == kind::string) {
      sink_.scalar(k, text_.substr(start + 1, at_ - start - 2));
    } else {
      sink_.scalar(k, text_.substr(start, at_ - start));
    }
    next = want::after_value;
    return {};
  }

  // From just after the opening quote to just after the closing one.
  bool skip_string() {
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      // Control characters must be escaped. The unsigned type matters: as a signed char, bytes
      // from 0x80 up would be negative and rejected too.
      if (c < 0x20) return false;
      if (c != '\\') {
        ++at_;
        continue;
      }
      if (++at_ >= text_.size()) return false;
      const char e = text_[at_];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (++at_ >= text_.size() || !scan_detail::is_hex(text_[at_])) return false;
        }
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
                 e != 't') {
        return false;
      }
      ++at_;
    }
    // The text ended before the closing quote; at_ is at the end, so the caller reports unexpected
    // end of input.
    return false;
  }

  bool skip_digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && scan_detail::is_digit(text_[at_])) ++at_;
    return at_ > start;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool skip_number() {
    peek('-');
    // A leading zero stands alone: in "01" only the 0 is taken, and the 1 is then refused where a
    // comma, a bracket or the end must come.
    if (!peek('0') && !skip_digits()) return false;
    if (peek('.') && !skip_digits()) return false;
    if (peek('e') || peek('E')) {
      // Takes at most one sign, so "1e+-2" fails for lack of digits.
      if (!peek('+')) peek('-');
      if (!skip_digits()) return false;
    }
    return true;
  }

  // Does not look at what follows the word; "nullx" matches here and the x is refused in the
  // after_value state.
  bool skip_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::string_view text_;
  Sink& sink_;
  std::size_t at_ = 0;
  std::vector<kind> open_;
  bool too_deep_ = false;
};

// Scans `text` with `sink`; the syntax error, if any. Events already reported stand.
template <class Sink>
status scan(std::string_view text, Sink& sink) {
  return scanner<Sink>(text, sink).run();
}

// Checks syntax only.
struct syntax_check {
  void begin(kind) {}
  void key(std::string_view) {}
  void scalar(kind, std::string_view) {}
  void end() {}
};

// Runs the same scanner as the readers, so the two cannot disagree on what is valid.
inline status check_syntax(std::string_view text) {
  syntax_check check;
  return scan(text, check);
}

}  // namespace fieldpoll::json
