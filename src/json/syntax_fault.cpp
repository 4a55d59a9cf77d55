/*
 * Repeats the syntax scan without building values and, when it fails, turns the scanner's stopping
 * offset into a reason, line and column.
 */
#include "json/json.h"
#include "json/scanner.h"

namespace fieldpoll::json {

std::optional<syntax_fault> find_syntax_fault(std::string_view text) {
  syntax_check check;
  scanner<syntax_check> scan_text(text, check);
  if (scan_text.run().ok()) return std::nullopt;
  syntax_fault fault;
  fault.Offset = scan_text.offset();
  if (scan_text.too_deep()) {
    fault.Reason = syntax_fault::reason::too_deep;
  } else if (fault.Offset >= text.size()) {
    fault.Reason = syntax_fault::reason::unexpected_end;
  }
  for (std::size_t at = 0; at < fault.Offset && at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') {
      ++fault.Line;
      fault.Column = 1;
    } else if ((byte & 0xC0u) != 0x80u) {  // not a continuation byte
      ++fault.Column;
    }
  }
  return fault;
}

}  // namespace fieldpoll::json
