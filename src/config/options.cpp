#include "config/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "json/utf8.h"

namespace fieldpoll {

std::string config_path{default_config_path};

namespace {

constexpr std::string_view option_usage =
    "Specify path to find the config file. Default is ../config/config.json";

option_outcome fail(std::string_view program, const std::string& message) {
  return {false, 2, message + "\n" + usage_text(program)};
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    const bool valid = json::decode_utf8(text, at, code, length);
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!valid || byte < 0x20 || byte == 0x7F) {
      static constexpr std::string_view named = "\a\b\f\n\r\t\v";
      static constexpr std::string_view letters = "abfnrtv";
      const std::size_t which = valid ? named.find(text[at]) : std::string_view::npos;
      if (which != std::string_view::npos) {
        out += '\\';
        out += letters[which];
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
      }
    } else {
      if (byte == '"' || byte == '\\') out += '\\';
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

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
      value = args[next++];
    }
    path = value;
  }
  return {};
}

void write_to_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace fieldpoll
