#include "probe/probe_options.h"

#include <optional>

namespace fieldpoll::probe {

result<probe_options> parse_probe_options(std::span<const std::string_view> args) {
  probe_options out;
  bool have_path = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return error("unexpected argument: " + std::string(arg));
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    std::optional<std::string_view> value;
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") {
      out.Help = true;
      return out;
    }
    if (name != "c") return error("flag provided but not defined: -" + std::string(name));
    if (!value) {
      if (i + 1 == args.size()) return error("flag needs an argument: -c");
      value = args[++i];
    }
    out.ConfigPath = std::string(*value);
    have_path = true;
  }
  if (!have_path) return error("missing -c CONFIG");
  return out;
}

}  // namespace fieldpoll::probe
