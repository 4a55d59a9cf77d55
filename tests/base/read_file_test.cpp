#include "base/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace fieldpoll {
namespace {

TEST(ReadWholeFile, GivesEveryByteOfAFile) {
  const std::string path = ::testing::TempDir() + "read_file_test_" + std::to_string(::getpid());
  const std::string text = std::string("first\0second\n", 13) + std::string(200000, 'x');  // past one chunk
  std::ofstream(path, std::ios::binary) << text;
  const result<std::string> got = read_whole_file(path);
  ::unlink(path.c_str());
  ASSERT_TRUE(got.ok()) << got.failure().text();
  EXPECT_EQ(got.value(), text);
}

TEST(ReadWholeFile, FailsWithThePlatformsTextInsteadOfThrowing) {
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"/", "Is a directory"},
      {"/nonexistent/fieldpoll-no-such-file", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const result<std::string> got = read_whole_file(c.path);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.failure().text(), c.text) << c.path;
  }
}

}  // namespace
}  // namespace fieldpoll
