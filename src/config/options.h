// The command line: the one option -c, its usage text and the parser's outcome.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fieldpoll {

inline constexpr std::string_view default_config_path = "../config/config.json";

// The path of the configuration file: the default until the command line names another.
extern std::string config_path;

// What the command line asks for: either carry on, or end the process with `exit_status`
// right after writing `text` to standard error.
struct option_outcome {
  bool proceed = true;
  int exit_status = 0;
  std::string text;
};

// Parses `args` (program name first); each -c value replaces `path`. Help gives status 0
// and the usage text; an option error gives status 2, its message and the usage text.
option_outcome parse_options(const std::vector<std::string_view>& args, std::string& path);

// The three lines of usage text, naming the program as it was invoked.
std::string usage_text(std::string_view program);

}  // namespace fieldpoll
