// A fresh folder for one test's files, removed with everything in it at the end.
#pragma once

#include <string>
#include <string_view>

namespace fieldpoll::test {

class temp_dir {
 public:
  // "/tmp/fieldpoll-<tag>-XXXXXX"; throws when no folder can be made (the test fails).
  explicit temp_dir(std::string_view tag);
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder.
  std::string file(std::string_view name) const;
  // Writes `text` to `name` in the folder (made anew) and gives its path.
  std::string write(std::string_view name, std::string_view text) const;

 private:
  std::string path_;
};

}  // namespace fieldpoll::test
