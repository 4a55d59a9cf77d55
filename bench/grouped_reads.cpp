// One pass over a device of 50 contiguous holding registers, read one request per
// register or grouped into one, through the collector's own read_device.
// Usage: bench_grouped_reads --port N --grouped 0|1 (--seconds S | --count N)
//        bench_grouped_reads --silent 1 --grouped 0|1 --count N   (a device that never answers)
// Prints the loop report of one pass per operation and the requests each pass sent.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_loop.h"
#include "modbus/modbus_client.h"
#include "poll/read_device.h"
#include "poll/read_plan.h"

namespace {

constexpr std::size_t device_registers = 50;

// Counts the requests that go through to the client.
class counting_link : public fieldpoll::modbus::device_link {
 public:
  explicit counting_link(fieldpoll::modbus::device_link& inner) : inner_(inner) {}
  fieldpoll::status open() override { return inner_.open(); }
  fieldpoll::status close() override { return inner_.close(); }
  fieldpoll::result<std::vector<std::uint16_t>> read_holding_registers(std::uint16_t a, std::uint16_t q) override {
    ++requests;
    return inner_.read_holding_registers(a, q);
  }
  fieldpoll::result<std::vector<std::uint16_t>> read(std::uint8_t f, std::uint16_t a, std::uint16_t q) override {
    ++requests;
    return inner_.read(f, a, q);
  }
  std::uint64_t requests = 0;

 private:
  fieldpoll::modbus::device_link& inner_;
};

// A loopback port that takes connections into its backlog and never reads a byte.
int silent_port(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return 0;
  }
  return ntohs(addr.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fieldpoll;
  bench::options opts(argc, argv);
  const bool grouped = opts.integer("--grouped", 0) != 0;
  const bool silent = opts.integer("--silent", 0) != 0;
  int listen_fd = -1;
  const int port = silent ? silent_port(listen_fd) : static_cast<int>(opts.integer("--port", 0));
  modbus::modbus_timeouts limits;
  if (silent) limits.Request = std::chrono::milliseconds(100);  // the pass time is counted in these
  modbus::modbus_client client("tcp://127.0.0.1:" + std::to_string(port), limits, [](std::string_view) {});
  client.set_unit_id(85);
  if (const auto opened = client.open(); !opened) {
    std::fprintf(stderr, "open: %s\n", opened.failure().text().c_str());
    return 1;
  }
  device d;
  d.GroupReads = grouped;
  for (std::size_t i = 0; i < device_registers; ++i) {
    d.Registers.push_back(register_{"r" + std::to_string(i), "", static_cast<std::int64_t>(i), 1, 1.0f, ""});
  }
  poll::read_plan plan = poll::plan_reads(d);
  counting_link link(client);
  std::uint64_t passes = 0;
  const auto pass = [&] {
    ++passes;
    return poll::read_device(link, "meter", plan, [&](const poll::register_miss&) { return poll::poll_step::go_on; });
  };
  if (silent) {
    // No warm-up: every pass costs its time-outs, which is the figure.
    const auto count = std::max<long long>(1, opts.integer("--count", 1));
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < count; ++i) (void)pass();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("count=%lld seconds=%.6f pass_ms=%.1f requests_per_pass=%.1f\n", count, seconds,
                seconds * 1e3 / static_cast<double>(count),
                static_cast<double>(link.requests) / static_cast<double>(passes));
    ::close(listen_fd);
    return 0;
  }
  bench::loop_limit limit = bench::limit_from(opts);
  const auto report = bench::run_loop(limit, [&] { return pass().Point.Fields.size() == device_registers; });
  if (!report) {
    std::fprintf(stderr, "a pass did not read every register\n");
    return 1;
  }
  std::printf("count=%llu seconds=%.6f rate=%.1f median_us=%.3f p99_us=%.3f cpu_us=%.4f requests_per_pass=%.1f\n",
              static_cast<unsigned long long>(report->Count), report->Seconds,
              static_cast<double>(report->Count) / report->Seconds, report->MedianUs, report->P99Us, report->CpuUs,
              static_cast<double>(link.requests) / static_cast<double>(passes));
  return 0;
}
