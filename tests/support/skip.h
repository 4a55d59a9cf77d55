// Skipping a case whose tools or rights this machine lacks, except where every case must run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace fieldpoll::test {

// FIELDPOLL_REQUIRE_ALL=1 is set by CI, which installs every tool and runs as root: there a
// case that would skip fails instead, so that a green run never hides a case that did not run.
inline bool every_case_required() {
  const char* v = std::getenv("FIELDPOLL_REQUIRE_ALL");
  return v != nullptr && std::string_view(v) != "" && std::string_view(v) != "0";
}

}  // namespace fieldpoll::test

// Skips the case with `why`, or fails it where every case must run.
#define FIELDPOLL_SKIP_UNLESS_REQUIRED(why)                 \
  do {                                                      \
    if (::fieldpoll::test::every_case_required()) {         \
      FAIL() << (why) << " (FIELDPOLL_REQUIRE_ALL is set)"; \
    } else {                                                \
      GTEST_SKIP() << (why);                                \
    }                                                       \
  } while (0)
