/*
 * Parses the command line into an outcome and leaves printing and exiting to the caller. The
 * arguments are walked left to right until the first one that is not an option; each -c stores its
 * value in path, while help or an error ends the walk with the usage text.
 */
#include "config/options.h"

#include "base/quote.h"

namespace fieldpoll {

std::string config_path{default_config_path};

namespace {

constexpr std::string_view option_usage =
    "Specify path to find the config file. Default is ../config/config.json";

option_outcome fail(std::string_view program, const std::string& message) {
  return {false, 2, message + "\n" + usage_text(program)};
}

}  // namespace

std::string usage_text(std::string_view program) {
  std::string out = "Usage of ";
  out += program;
  out += ":\n  -c string\n    \t";
  out += option_usage;
  out += " (default " + quote(default_config_path) + ")\n";
  return out;
}

option_outcome parse_options(const std::vector<std::string_view>& args, std::string& path) {
  // Without even a program name there is nothing to parse; use the default.
  if (args.empty()) return {};
  const std::string_view program = args[0];
  for (std::size_t next = 1; next < args.size();) {
    const std::string_view arg = args[next];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options and is itself consumed
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(program, "bad flag syntax: " + std::string(arg));
    }
    ++next;
    bool has_value = false;
    std::string_view value;
    // Splits -c=file at the first equals sign; -c= gives an empty value and still does not take
    // the next argument.
    if (const auto eq = name.find('=', 1); eq != std::string_view::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name != "c") {
      if (name == "h" || name == "help") return {false, 0, usage_text(program)};
      return fail(program, "flag provided but not defined: -" + std::string(name));
    }
    if (!has_value) {
      if (next == args.size()) return fail(program, "flag needs an argument: -c");
      // The next argument is taken whatever it looks like, so -c -h sets the path to -h.
      value = args[next++];
    }
    // Stored at once: given -c a -x, path is already a when -x fails.
    path = value;
  }
  return {};
}

}  // namespace fieldpoll
