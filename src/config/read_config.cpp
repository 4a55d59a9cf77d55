#include "config/read_config.h"

#include <utility>

#include "base/read_whole_file.h"
#include "config/decode_config.h"
#include "config/options.h"
#include "log/logger.h"

namespace fieldpoll {

config config_cache;

std::optional<std::string> read_config_text(const std::string& path) {
  auto text = read_whole_file(path);
  if (!text) {
    logger.printf("Unable to read %s", path);
    return std::nullopt;
  }
  return std::move(text.value());
}

void evaluate_config(const std::string& text, config& into) {
  if (decode_config(text, into)) logger.print("Unable to evaluate config data");
}

void load_config(const std::string& path, config& into) {
  if (const std::optional<std::string> text = read_config_text(path)) evaluate_config(*text, into);
}

void read_config() { load_config(config_path, config_cache); }

}  // namespace fieldpoll
