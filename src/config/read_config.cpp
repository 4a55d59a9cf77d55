#include "config/read_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "config/decode_config.h"
#include "config/options.h"
#include "log/logger.h"

namespace fieldpoll {

config config_cache;

namespace {

// The whole file, or nothing if it cannot be opened or read to its end.
std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

void load_config(const std::string& path, config& into) {
  const std::optional<std::string> text = read_whole_file(path);
  if (!text) {
    logger.printf("Unable to read %s", path);
    return;
  }
  if (decode_config(*text, into)) logger.print("Unable to evaluate config data");
}

void read_config() { load_config(config_path, config_cache); }

}  // namespace fieldpoll
