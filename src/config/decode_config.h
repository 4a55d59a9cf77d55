// Decoding of the configuration file's JSON text into the records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "json/json.h"

namespace fieldpoll {

// A value of the wrong JSON type for its field, or a number outside its field's range.
struct type_mismatch {
  std::string Path;  // as "devices[1].registers[0].factor", keys as written; empty: the top level
  json::kind Found = json::kind::null;
  std::string FoundText;                 // a number or true/false as written, a string decoded; else empty
  json::kind Wanted = json::kind::null;  // string, number, object or array
  bool WantedWhole = false;              // a number without fraction or exponent, in 64 bits
};

// What the text said beyond the values it gave the records.
struct config_notes {
  // [device][register]: the register's "factor" was written with a value other than null
  // (a missing factor and a written 0 both leave Factor at 0).
  std::vector<std::vector<bool>> FactorWritten;
  bool factor_written(std::size_t device_index, std::size_t register_index) const;
  // Every value of the wrong type, in text order.
  std::vector<type_mismatch> Mismatches;
  // Where the text stops being JSON, and the text from there to the end of that line (at
  // most syntax_excerpt_limit bytes); none when it is JSON.
  std::optional<json::syntax_fault> SyntaxFault;
  std::string AtSyntaxFault;
  static constexpr std::size_t syntax_excerpt_limit = 200;
  // Why the file could not be read (the platform's text, e.g. "Permission denied"); set
  // by load_config, which logs only that it could not.
  std::optional<std::string> ReadFailure;
};

// Decodes `text` over `into`, and notes what `notes` (if given) asks for. A syntax error fills nothing. A value of the wrong type
// (or a number out of its field's range) leaves its field as it was, the rest is still
// decoded, and the result is then a failure. Top-level null fills nothing and succeeds.
status decode_config(std::string_view text, config& into, config_notes* notes = nullptr);

}  // namespace fieldpoll
