/*
 * Checks make_write_url from three sides: server addresses it accepts and extends to the write
 * endpoint, strings it must refuse with an error naming them, and query values it must escape.
 */
#include "store/write_url.h"

#include <gtest/gtest.h>

#include <vector>

namespace fieldpoll {
namespace {

TEST(MakeWriteUrl, ResolvesTheWriteEndpoint) {
  const struct {
    std::string server;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:8086", "http://127.0.0.1:8086/api/v2/write?bucket=home&org=vantor&precision=ns"},
      {"http://127.0.0.1:8086/", "http://127.0.0.1:8086/api/v2/write?bucket=home&org=vantor&precision=ns"},
      {"http://influx.example:0", "http://influx.example:0/api/v2/write?bucket=home&org=vantor&precision=ns"},
      {"http://[::1]:8086", "http://[::1]:8086/api/v2/write?bucket=home&org=vantor&precision=ns"},
      {"http://h:1/influx", "http://h:1/influx/api/v2/write?bucket=home&org=vantor&precision=ns"},
  };
  for (const auto& c : cases) {
    // The second argument ends up as org and the third as bucket, though the URL lists bucket
    // first.
    const auto url = make_write_url(c.server, "vantor", "home");
    ASSERT_TRUE(url.ok()) << c.server << ": " << url.failure().text();
    EXPECT_EQ(url.value(), c.expected);
  }
}

TEST(MakeWriteUrl, RefusesWhatIsNoUrl) {
  // The \x01 literal is split in two because a hex escape takes every hex digit after it, so the b
  // would join the escape.
  for (const std::string& server : std::vector<std::string>
       {"http://h:-1", "http://a b:8086", std::string("http://a\x01" "b:8086"), std::string("http://a\nb:8086"),
        std::string("http://a\tb:8086"), "http://h:99999", "http://:8086"}) {
    const auto url = make_write_url(server, "vantor", "home");
    ASSERT_FALSE(url.ok()) << server;
    // rfind with position 0 tests only for a prefix, leaving the wording of the reason free.
    EXPECT_EQ(url.failure().text().rfind("invalid server URL \"" + server + "\": ", 0), 0u) << url.failure().text();
  }
}

TEST(MakeWriteUrl, EscapesQueryValues) {
  const auto url = make_write_url("http://h:1", "my org", "a&b/c=d~e");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value(), "http://h:1/api/v2/write?bucket=a%26b%2Fc%3Dd~e&org=my+org&precision=ns");
}

}  // namespace
}  // namespace fieldpoll
