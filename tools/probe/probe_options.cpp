/*
 * Walks the arguments once from left to right, filling a probe_options as it goes, and judges how
 * the options combine only after the last one, because they may come in any order. Number, range
 * and host checks give a bare reason, which the parse loop wraps with the flag and the text it was
 * given. The first problem ends parsing with an error. A help flag returns at once, so later
 * arguments and the combination rules are not looked at.
 */
#include "probe/probe_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "base/quote.h"
#include "net/host_port.h"

namespace fieldpoll::probe {
namespace {

// A whole unsigned number, decimal or with a "0x" prefix hexadecimal.
std::optional<std::uint32_t> parse_number(std::string_view text, bool hex_allowed) {
  // from_chars does not take a "0x" prefix itself, so it is cut off here. Where hexadecimal is not
  // allowed, "0x10" stops at the "x" and fails the check that the whole text was used.
  int base = 10;
  if (hex_allowed && (text.starts_with("0x") || text.starts_with("0X"))) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value, base);
  // Empty text covers a bare "0x"; ec covers signs, other non-digits and values beyond 32 bits; at
  // != end covers trailing characters such as "12a".
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

// Has to agree with the branches in parse_probe_options: its last branch takes whatever name is
// left as "host", so a name added only here would be parsed as a host and port.
bool takes_value(std::string_view name) {
  return name == "c" || name == "raw" || name == "device" || name == "host" || name == "table" || name == "unit";
}

status check_host_port(std::string_view text) {
  auto split = net::split_host_port(text);
  if (!split) return split.failure();
  if (auto port = net::parse_port(split.value().Port); !port) return port.failure();
  return {};
}

// The options that go together: -raw with exactly one device, -send and -c otherwise.
status check_combination(const probe_options& o, bool have_path) {
  if (o.Check && o.Send) return error("-check and -send do not go together");
  if (o.Check && o.Raw) return error("-check and -raw do not go together");
  if (!o.Raw) {
    if (o.DeviceName) return error("-device is only for -raw");
    if (o.HostPort) return error("-host is only for -raw");
    if (o.Table != register_table::holding || o.UnitId) return error("-table and -unit are only for -raw");
    if (!have_path) return error("missing -c CONFIG");
    return {};
  }
  // From here on -raw is given, and its source must be exactly one of -device, which needs the
  // configuration, and -host, which excludes it.
  if (o.Send) return error("-send and -raw do not go together");
  if (o.DeviceName && o.HostPort) return error("-raw takes -device NAME or -host HOST:PORT, not both");
  if (o.HostPort && have_path) return error("-host reads no configuration: leave out -c");
  if (o.DeviceName && !have_path) return error("-device needs -c CONFIG");
  if (!o.DeviceName && !o.HostPort) return error("-raw needs -device NAME (with -c CONFIG) or -host HOST:PORT");
  return {};
}

}  // namespace

result<raw_range> parse_raw_range(std::string_view text) {
  const auto colon = text.find(':');
  // Without a colon, substr(0, npos) is the whole text and Count keeps its default of 2.
  const auto address = parse_number(text.substr(0, colon), true);
  if (!address || *address > 0xffff) return error("the address is not a number from 0 to 65535");
  raw_range out{static_cast<std::uint16_t>(*address)};
  if (colon != std::string_view::npos) {
    const auto count = parse_number(text.substr(colon + 1), false);
    if (!count || *count == 0 || *count > 0x10000) return error("the count is not a number from 1 to 65536");
    out.Count = *count;
  }
  // The sum is done in 32 bits, so it cannot wrap, and Count is at least 1. "0:65536" ends at
  // 65535 and passes; a bare "65535" means two registers, ends at 65536 and is refused.
  if (out.Address + out.Count - 1 > 0xffff) return error("the range ends past register 65535");
  return out;
}

result<probe_options> parse_probe_options(std::span<const std::string_view> args) {
  probe_options out;
  bool have_path = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return error("unexpected argument: " + std::string(arg));
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    std::optional<std::string_view> value;
    // Only the first "=" splits, so a value may contain more of them, and "-c=" gives an empty
    // value instead of taking the next argument.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") {
      out.Help = true;
      return out;
    }
    if (name == "send" || name == "check") {
      if (value) return error("flag -" + std::string(name) + " takes no value");
      (name == "send" ? out.Send : out.Check) = true;
      continue;
    }
    if (!takes_value(name)) return error("flag provided but not defined: -" + std::string(name));
    if (!value) {
      if (i + 1 == args.size()) return error("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like: "-c -send" makes "-send" the path.
      value = args[++i];
    }
    const auto invalid = [&](const error& why) {
      return error("invalid value " + quote(*value) + " for flag -" + std::string(name) + ": " + why.text());
    };
    if (name == "c") {
      out.ConfigPath = std::string(*value);
      have_path = true;
    } else if (name == "raw") {
      auto range = parse_raw_range(*value);
      if (!range) return invalid(range.failure());
      out.Raw = range.value();
    } else if (name == "device") {
      out.DeviceName = std::string(*value);
    } else if (name == "table") {
      static constexpr std::pair<std::string_view, register_table> tables[] = {
          {"holding", register_table::holding},
          {"input", register_table::input},
          {"coil", register_table::coil},
          {"discrete_input", register_table::discrete_input}};
      const auto* t =
          std::find_if(std::begin(tables), std::end(tables), [&](const auto& p) { return p.first == *value; });
      if (t == std::end(tables)) return invalid(error("the table is holding, input, coil or discrete_input"));
      out.Table = t->second;
    } else if (name == "unit") {
      const auto unit = parse_number(*value, false);
      if (!unit || *unit > 255) return invalid(error("the unit identifier is a number from 0 to 255"));
      out.UnitId = static_cast<std::uint8_t>(*unit);
    } else {
      if (const status checked = check_host_port(*value); !checked.ok()) return invalid(checked.failure());
      out.HostPort = std::string(*value);
    }
  }
  if (const status checked = check_combination(out, have_path); !checked.ok()) return checked.failure();
  return out;
}

}  // namespace fieldpoll::probe
