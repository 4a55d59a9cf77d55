/*
 * Turns the argument list into a sim_options in one pass from left to right, stopping at the first
 * error. Values overwrite the defaults as they are met, so a repeated flag keeps its last value;
 * the required map path is checked once the list is done.
 */
#include "sim/sim_options.h"

#include <charconv>

#include "net/host_port.h"

namespace fieldpoll::sim {
namespace {

std::optional<std::uint32_t> small_number(std::string_view text, std::uint32_t highest) {
  std::uint32_t n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars takes no sign for an unsigned type and stops at the first non-digit, so "-1" fails
  // and "80x" leaves ptr short of the end. With highest 255, "256" parses but fails the last test.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n > highest) {
    return std::nullopt;
  }
  return n;
}

status set_listen(sim_options& out, std::string_view text) {
  const auto bad = error("invalid value \"" + std::string(text) + "\" for -listen: want HOST:PORT");
  auto parts = net::split_host_port(text);  // an IPv6 address needs its brackets
  if (!parts) return bad;
  const auto port = small_number(parts.value().Port, 0xffff);
  if (!port) return bad;
  out.Host = std::move(parts.value().Host);
  out.Port = static_cast<std::uint16_t>(*port);
  return {};
}

}  // namespace

result<sim_options> parse_sim_options(std::span<const std::string_view> args) {
  sim_options out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return error("unexpected argument: " + std::string(arg));
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    // Unset differs from empty: "-map=" sets an empty value, so the next argument is not taken for
    // it.
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") {
      // Returns before the check for -map, so -h works alone.
      out.Help = true;
      return out;
    }
    if (name != "map" && name != "listen" && name != "unit") {
      return error("flag provided but not defined: -" + std::string(name));
    }
    if (!value) {
      if (i + 1 == args.size()) return error("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    if (name == "map") {
      out.MapPath = std::string(*value);
    } else if (name == "listen") {
      if (status set = set_listen(out, *value); !set.ok()) return set.failure();
    } else {
      const auto unit = small_number(*value, 255);
      if (!unit) return error("invalid value \"" + std::string(*value) + "\" for -unit: want 0 to 255");
      out.UnitId = static_cast<std::uint8_t>(*unit);
    }
  }
  if (out.MapPath.empty()) return error("missing -map FILE");
  return out;
}

}  // namespace fieldpoll::sim
