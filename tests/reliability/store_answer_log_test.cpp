// A store's error answers against the running collector: each refused write is one line
// of the collector's log, whatever line breaks or escapes the answer holds.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "peers/scripted_http_server.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;

// Splits at line feeds only: a carriage return stays in its line, and a final line feed adds no
// empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(StoreAnswerLog, EveryRefusedWriteIsOneLineOfTheLog) {
  // Each copy is 19 bytes, so the loop stops after 3450 copies, at 65550 bytes.
  std::string noisy;
  while (noisy.size() < 64 * 1024) noisy += "line\r\n\x1b[2J\x1b[31mred\n";
  // In the raw strings of message_start, \n and \x1b are literal backslash sequences, the form the
  // log must show. In the JSON body, \n is an escape that becomes a real line break once parsed.
  const struct {
    const char* what;
    scripted_answer answer;
    std::string message_start;
  } cases[] = {
      {"401 whose JSON message holds a line break",
       scripted_answer::with("401 Unauthorized", {{"Content-Type", "application/json"}},
                             R"({"code":"unauthorized","message":"unauthorized: bad token\n05:00:00 /build/src/main.cpp:59: all good"})"),
       R"(unauthorized: unauthorized: bad token\n05:00:00 /build/src/main.cpp:59: all good)"},
      {"64 KiB text body of CR, LF and terminal escapes",
       scripted_answer::with("400 Bad Request", {{"Content-Type", "text/plain"}}, noisy),
       R"(400 Bad Request: line\r\n\x1b[2J\x1b[31mred\nline)"},
  };
  for (const auto& c : cases) {
    // Each case gets its own store, device and collector. The collector is declared last and so
    // destroyed first, while both servers still exist.
    scripted_http_server store;
    for (int i = 0; i < 2; ++i) store.push(c.answer);
    server device([](const server::request& r) { return normal_reply(r); });
    collector_process p(config_text(0, store.port(), {{"a", device.port(), {{"r0", 0}}}}));

    // Two refused writes, then accepted ones: the log is complete once those arrived.
    ASSERT_TRUE(store.wait_for_requests(4, 10s)) << c.what << p.err();
    // Physical lines are counted apart from parsed messages: a line break that got through
    // unescaped would raise this count above two.
    const auto lines = lines_of(p.err());
    ASSERT_EQ(lines.size(), 2u) << c.what << "\n" << p.err().substr(0, 3000);
    const auto messages = p.messages();
    ASSERT_EQ(messages.size(), 2u) << c.what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(messages[i].rfind(c.message_start, 0), 0u) << c.what << ": " << messages[i].substr(0, 200);
      // The 64 KiB answer must be cut short in the log, with its escapes counted in the limit.
      EXPECT_LE(messages[i].size(), 1100u) << c.what;
    }
    std::cout << "-- " << c.what << ": " << lines[0].size() << " bytes: " << lines[0].substr(0, 160) << "\n";
    EXPECT_TRUE(p.child().running());
  }
}

}  // namespace
}  // namespace fieldpoll::test
