/*
 * Makes a uniquely named folder under /tmp and deletes it with its contents on destruction.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fieldpoll::test {

temp_dir::temp_dir(std::string_view tag) : path_("/tmp/fieldpoll-" + std::string(tag) + "-XXXXXX") {
  // mkdtemp replaces the X's inside path_ itself, so path_ names the real folder from here on.
  if (::mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + path_);
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string temp_dir::write(std::string_view name, std::string_view text) const {
  const std::string path = file(name);
  // The unnamed stream closes at the semicolon, so the text is written out before the path is
  // returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

}  // namespace fieldpoll::test
