// The notifications as systemd receives them: the test binds the datagram socket that
// NOTIFY_SOCKET names and reads what sd_notify sent.
#include "notify/systemd_notifier.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fieldpoll::notify {
namespace {

using namespace std::chrono_literals;
using clock = systemd_notifier::clock;

// 2027-01-03T20:03:02Z
constexpr std::int64_t point_time_ns = 1'799'006'582'000'000'000;

// Owns the bound socket, its directory and the process-wide NOTIFY_SOCKET together. Tests declare
// it before the notifier, so the notifier is destroyed first; two at once would fight over the one
// variable.
class notify_socket {
 public:
  notify_socket() : dir_("notify") {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_.file("notify");
    // The zeroed address and the size less one keep the path NUL-terminated. A path too long for
    // sun_path would be cut, and the bound name would then differ from the one in NOTIFY_SOCKET.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~notify_socket() {
    unsetenv("NOTIFY_SOCKET");
    close(fd_);
  }
  notify_socket(const notify_socket&) = delete;
  notify_socket& operator=(const notify_socket&) = delete;

  // Every datagram that has arrived so far (sd_notify has sent it when it returns).
  std::vector<std::string> received() {
    std::vector<std::string> all;
    char buffer[4096];
    for (;;) {
      // A datagram socket keeps message boundaries, so each recv gives one whole notification and
      // the vector shows how many were sent. One longer than the buffer would lose its tail
      // without an error.
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      all.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

 private:
  test::temp_dir dir_;
  int fd_ = -1;
};

// A clock the test moves by hand.
struct manual_clock {
  clock::time_point Now{std::chrono::hours(1000)};
  // The reader captures this, so the clock has to outlive the notifier that holds it and must not
  // be moved meanwhile.
  std::function<clock::time_point()> reader() {
    return [this] { return Now; };
  }
};

const error timed_out("request timed out", error_kind::timed_out);

TEST(SystemdNotifier, ReadyCarriesTheConnectedCountAndTheDevicesThatFailedToConnect) {
  notify_socket sock;
  manual_clock time;
  systemd_notifier n(time.reader());
  // Nothing goes out for the failure alone: the single datagram expected below carries it along
  // with READY=1.
  n.device_failed(1, "meter2", error("dial tcp 127.0.0.1:1502: connect: connection refused", error_kind::refused));
  n.set_up_done(2, 3);
  EXPECT_EQ(sock.received(), std::vector<std::string>{"READY=1\nSTATUS=2 of 3 devices connected; failing: meter2 "
                                                      "(dial tcp 127.0.0.1:1502: connect: connection refused)"});
}

TEST(SystemdNotifier, APassTellsAnsweredDevicesLastPointFailedWritesAndFailingDevices) {
  notify_socket sock;
  manual_clock time;
  systemd_notifier n(time.reader());
  n.set_up_done(3, 3);
  sock.received();

  // More than a second, so the limit on how often a status goes out holds nothing back.
  time.Now += 2s;
  n.device_answered(0, "meter1");
  n.point_stored(point_time_ns);
  n.device_failed(1, "meter2", timed_out);
  n.device_answered(2, "meter3");
  // sd_notify separates assignments by newlines, so the one in this error has to become a space,
  // or "retry" would start a line of its own.
  n.write_failed(error("line 1: \"Post ...\": connection refused\nretry", error_kind::refused));
  n.pass_ended(2, 3);
  EXPECT_EQ(
      sock.received(),
      std::vector<std::string>{"STATUS=2 of 3 devices answered; last point 2027-01-03T20:03:02Z; writes fail: "
                               "line 1: \"Post ...\": connection refused retry; failing: meter2 (request timed out)"});

  // A point refused before it was sent does not make writes fail.
  time.Now += 2s;
  n.point_stored(point_time_ns);
  n.write_failed(error("no fields", error_kind::refused_point));
  // meter2 has reported nothing in this pass and is still named: a failure stays until the device
  // answers.
  n.pass_ended(2, 3);
  EXPECT_EQ(sock.received(), std::vector<std::string>{"STATUS=2 of 3 devices answered; last point "
                                                      "2027-01-03T20:03:02Z; failing: meter2 (request timed out)"});

  // The device is back and the store accepts again: both drop out of the line.
  time.Now += 2s;
  n.device_answered(1, "meter2");
  n.point_stored(point_time_ns + 1'000'000'000);
  n.pass_ended(3, 3);
  EXPECT_EQ(sock.received(),
            std::vector<std::string>{"STATUS=3 of 3 devices answered; last point 2027-01-03T20:03:03Z"});
}

// Sorting by place comes before the cut to three: {3, 1, 0, 2} names d0, d1 and d2, though d3
// failed first, and leaves 4 - 3 = 1 for "and 1 more". Exactly three need no such tail.
TEST(SystemdNotifier, FailingDevicesAreNamedInConfigurationOrderThreeAtMost) {
  struct named_case {
    std::vector<std::size_t> Failing;  // configuration places, in the order they fail
    std::string Tail;
  };
  const std::vector<named_case> cases = {
      {{}, ""},
      {{4}, "; failing: d4 (request timed out)"},
      {{2, 0, 1}, "; failing: d0 (request timed out), d1 (request timed out), d2 (request timed out)"},
      {{3, 1, 0, 2}, "; failing: d0 (request timed out), d1 (request timed out), d2 (request timed out) and 1 more"},
      {{5, 4, 3, 2, 1, 0},
       "; failing: d0 (request timed out), d1 (request timed out), d2 (request timed out) and 3 more"},
  };
  for (const named_case& c : cases) {
    notify_socket sock;
    manual_clock time;
    systemd_notifier n(time.reader());
    for (const std::size_t i : c.Failing) n.device_failed(i, "d" + std::to_string(i), timed_out);
    // No set_up_done came before, so there is no earlier status to wait for and this one goes out
    // at once.
    n.pass_ended(6 - c.Failing.size(), 6);
    EXPECT_EQ(sock.received(), std::vector<std::string>{"STATUS=" + std::to_string(6 - c.Failing.size()) +
                                                        " of 6 devices answered; no point stored yet" + c.Tail})
        << c.Failing.size() << " failing";
  }
}

TEST(SystemdNotifier, WhetherADeviceIsFailingFollowsTheKindOfItsError) {
  struct kind_case {
    error_kind Kind;
    bool Named;
  };
  const std::vector<kind_case> cases = {
      {error_kind::timed_out, true}, {error_kind::reset, true},        {error_kind::end_of_stream, true},
      {error_kind::refused, true},   {error_kind::unreachable, true},  {error_kind::protocol, true},
      {error_kind::exception, true}, {error_kind::http_status, false}, {error_kind::refused_point, false},
  };
  for (const kind_case& c : cases) {
    notify_socket sock;
    manual_clock time;
    systemd_notifier n(time.reader());
    n.device_failed(0, "meter", error("some failure", c.Kind));
    n.pass_ended(0, 1);
    const std::vector<std::string> got = sock.received();
    // got[0] is read next, so a missing datagram has to end the test here. Kinds that name no
    // device still yield a status.
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].find("failing: meter (some failure)") != std::string::npos, c.Named)
        << static_cast<int>(c.Kind) << ": " << got[0];
  }
}

// The text is 56 + 4 * 2 = 64 bytes. A cut at 57 would keep the first half of a two-byte
// character, which is not valid UTF-8, so that byte goes too and 56 bytes stay before the dots.
TEST(SystemdNotifier, LongErrorsAreCutOnACharacterBoundary) {
  notify_socket sock;
  manual_clock time;
  systemd_notifier n(time.reader());
  // 56 ASCII bytes, then two-byte characters across the cut at 57.
  n.device_failed(0, "m", error(std::string(56, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", error_kind::protocol));
  n.pass_ended(0, 1);
  EXPECT_EQ(sock.received(),
            std::vector<std::string>{"STATUS=0 of 1 devices answered; no point stored yet; failing: m (" +
                                     std::string(56, 'x') + "...)"});
}

// Time runs 0, 300, 600, 900 and 1000 ms after READY. Both passes are held back, and only the
// later one's line survives, hence 20:03:03Z and not 20:03:02Z.
TEST(SystemdNotifier, StatusGoesOutAtMostOnceASecondAndTheLatestFollowsOnAlive) {
  notify_socket sock;
  manual_clock time;
  systemd_notifier n(time.reader());
  n.set_up_done(1, 1);
  EXPECT_EQ(sock.received().size(), 1U);

  // Passes 300 ms apart: the one that comes less than a second after the last status waits.
  n.point_stored(point_time_ns);
  time.Now += 300ms;
  n.pass_ended(1, 1);
  n.alive();
  EXPECT_EQ(sock.received(), std::vector<std::string>{});

  time.Now += 300ms;
  n.point_stored(point_time_ns + 1'000'000'000);
  n.pass_ended(1, 1);
  time.Now += 300ms;
  n.alive();
  EXPECT_EQ(sock.received(), std::vector<std::string>{});

  // A second after the READY status the latest pass's status goes out, once.
  time.Now += 100ms;
  n.alive();
  n.alive();
  EXPECT_EQ(sock.received(),
            std::vector<std::string>{"STATUS=1 of 1 devices answered; last point 2027-01-03T20:03:03Z"});

  // An unchanged line is not sent again.
  time.Now += 2s;
  n.pass_ended(1, 1);
  EXPECT_EQ(sock.received(), std::vector<std::string>{});
}

// A quarter of 30 s is 7.5 s, so the one-second limit rules and every fourth step pings; a quarter
// of 2 s is 500 ms, every second step. The first alive() pings at once.
TEST(SystemdNotifier, KeepAlivesComeEachSecondOrFourTimesPerShorterWatchdogIntervalOnlyOnAlive) {
  struct watchdog_case {
    const char* Usec;
    int PingEverySteps;  // alive() comes every 250 ms
  };
  for (const watchdog_case c : {watchdog_case{"30000000", 4}, watchdog_case{"2000000", 2}}) {
    notify_socket sock;
    setenv("WATCHDOG_USEC", c.Usec, 1);
    // By systemd's protocol the interval is meant for the process that WATCHDOG_PID names, so it
    // has to be this one.
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    manual_clock time;
    systemd_notifier n(time.reader());
    // Pings are still expected after the variables are gone, so the notifier has to have read them
    // in its constructor.
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");

    std::vector<std::string> expected;
    for (int step = 0; step < 12; ++step) {
      n.alive();
      if (step % c.PingEverySteps == 0) expected.emplace_back("WATCHDOG=1");
      time.Now += 250ms;
    }
    // The clock now stands at 3 s, when a ping is due in both cases, so one sent by pass_ended
    // would show.
    n.pass_ended(1, 1);  // events other than alive() keep nothing alive
    expected.emplace_back("STATUS=1 of 1 devices answered; no point stored yet");
    EXPECT_EQ(sock.received(), expected) << "WATCHDOG_USEC=" << c.Usec;
  }
}

TEST(SystemdNotifier, NoWatchdogNoKeepAlives) {
  notify_socket sock;
  unsetenv("WATCHDOG_USEC");
  manual_clock time;
  systemd_notifier n(time.reader());
  for (int step = 0; step < 8; ++step) {
    n.alive();
    time.Now += 1s;
  }
  EXPECT_EQ(sock.received(), std::vector<std::string>{});
}

TEST(SystemdNotifier, WithoutNotifySocketThereIsNoNotifier) {
  unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(notifier_from_environment(), nullptr);
  // An empty variable counts as unset.
  setenv("NOTIFY_SOCKET", "", 1);
  EXPECT_EQ(notifier_from_environment(), nullptr);
  unsetenv("NOTIFY_SOCKET");
  {
    notify_socket sock;
    EXPECT_NE(notifier_from_environment(), nullptr);
  }
}

}  // namespace
}  // namespace fieldpoll::notify
