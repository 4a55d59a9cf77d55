// fieldpoll-probe -send against a scripted HTTP store: the request is the collector's own,
// and the store's answer for each device is printed, never the token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "support/child_process.h"
#include "tools/probe_peers.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

// 2301 with the factor 0.1 of config_for is 230.1, which a 32-bit float cannot hold exactly; the
// digits expected later show that rounding.
const char* const sim_map = R"({"registers": [{"address": 100, "pattern": "constant", "value": 2301}]})";
const std::string token = "secret-token-4711";
// config_for sets neither a bucket nor an organisation, so the ones in this target are what the
// programs use when the configuration is silent about them.
const std::string write_target = "/api/v2/write?bucket=home&org=vantor&precision=ns";

// One device that gives a point and, when `with_empty` is set, one without registers
// (refused with "no serializable fields").
std::string config_for(int store_port, int sim_port, bool with_empty = false) {
  // PORT stands for the simulator here and is filled in for both devices by the one with_port call
  // at the end. The store's port is another number, so it is written out directly.
  std::string devices = R"({"name": "main meter", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": PORT},
       "registers": [{"name": "voltage", "address": 100, "quantity": 1, "factor": 0.1}]})";
  // The empty device comes second, so the lines about it follow those of "main meter" in both
  // outputs.
  if (with_empty) devices += R"(, {"name": "empty", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": PORT}})";
  return with_port(R"({"sample_rate": 60, "influxdb_host": "127.0.0.1", "influxdb_port": )" + std::to_string(store_port) +
                       R"(, "influxdb_token": ")" + token + R"(", "devices": [)" + devices + "]}",
                   sim_port);
}

class ProbeSendTest : public sim_suite<ProbeSendTest> {
 public:
  static constexpr const char* const& map = sim_map;

 protected:
  // This hides the base's function of the same name, and the test framework calls just this one,
  // so it has to start the simulator through the base itself. The proxy variables are removed
  // first, so that the programs started by the tests do not find a proxy in the environment that
  // could take the requests meant for the scripted store.
  static void SetUpTestSuite() {
    for (const char* name : {"HTTP_PROXY", "http_proxy"}) ::unsetenv(name);
    sim_suite::SetUpTestSuite();
  }
};

TEST_F(ProbeSendTest, SendsTheRequestTheCollectorSends) {
  scripted_http_server store;
  // Both programs read this same file, so a difference between their requests comes from the
  // programs and not from the settings.
  const temp_file file(config_for(store.port(), sim_->port()));
  {
    // The collector lives in a block of its own so that it is stopped before the probe starts. Its
    // request is then certain to be requests[0], and a later pass of it cannot add a third; the
    // sample_rate of 60 also keeps such a pass far away.
    child_process collector({FIELDPOLL_BIN, "-c", file.path()});
    ASSERT_TRUE(store.wait_for_requests(1, 10s)) << collector.stderr_text();
  }
  const run_result r = run_probe({"-c", file.path(), "-send"});
  ASSERT_TRUE(store.wait_for_requests(2, 1s));
  const std::vector<recorded_request> requests = store.requests();
  ASSERT_EQ(requests.size(), 2u);
  const recorded_request& from_collector = requests[0];
  const recorded_request& from_probe = requests[1];
  // Takes the first line of a body and cuts off its time stamp, which differs between two programs
  // that read the meter at different moments.
  const auto head = [](const std::string& body) { return split_time(body.substr(0, body.find('\n'))).Head; };

  EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.status.code << "\n" << r.err;
  EXPECT_EQ(without_clock_and_pass_time(r.err),
            (std::vector<std::string>{"sending to http://127.0.0.1:" + std::to_string(store.port()) + write_target,
                                      "sent: device \"main meter\": accepted by the store"}))
      << r.err;
  // Compared with the time stamp included, so the probe cannot print one reading and send another.
  EXPECT_EQ(from_probe.Body, r.out);  // the line printed is the line sent
  EXPECT_EQ(head(r.out), R"(main\ meter voltage=230.10000610351562)");

  EXPECT_EQ(from_probe.Method, "POST");
  EXPECT_EQ(from_probe.Target, write_target);
  EXPECT_EQ(from_probe.header("Authorization"), "Token " + token);
  EXPECT_EQ(from_probe.Method, from_collector.Method);
  EXPECT_EQ(from_probe.Target, from_collector.Target);
  EXPECT_EQ(from_probe.Version, from_collector.Version);
  EXPECT_EQ(from_probe.Headers, from_collector.Headers);  // User-Agent and all, in order
  EXPECT_EQ(head(from_probe.Body), head(from_collector.Body));
  EXPECT_TRUE(from_collector.Body.ends_with("\n"));
}

TEST_F(ProbeSendTest, PrintsTheStoresAnswer) {
  struct answer_case {
    const char* what;
    std::vector<scripted_answer> script;  // empty: no store listening
    int status;
    std::string answer;  // how the line must begin; STORE is the store's address
  };
  // An empty script has two effects below: the server is taken down before the probe runs, and the
  // answer is expected to be a connection error.
  const answer_case cases[] = {
      {"204", {scripted_answer::with("204 No Content")}, 0, R"(sent: device "main meter": accepted by the store)"},
      {"401 with JSON",
       {scripted_answer::with("401 Unauthorized", {{"Content-Type", "application/json; charset=utf-8"}},
                              R"({"code":"unauthorized","message":"unauthorized access"})")},
       1, R"(error: device "main meter": failed to write: unauthorized: unauthorized access)"},
      {"no store", {}, 1, "error: device \"main meter\": failed to write: Post \"http://STORE" + write_target + "\": "},
  };
  for (const answer_case& c : cases) {
    // Held by pointer so that it can be destroyed in the middle of the loop. Starting a server
    // even for the case without one yields a port that was in use a moment ago and is now closed.
    auto store = std::make_unique<scripted_http_server>();
    const int port = store->port();
    for (const scripted_answer& a : c.script) store->push(a);
    if (c.script.empty()) store.reset();  // the port is free again: nobody listens
    const temp_file file(config_for(port, sim_->port()));
    const run_result r = run_probe({"-c", file.path(), "-send"});

    EXPECT_TRUE(r.status.exited && r.status.code == c.status) << c.what << ": " << r.status.code << "\n" << r.err;
    const std::vector<std::string> err = without_clock_and_pass_time(r.err);
    // One line says where the data goes and one gives the answer for the single device. The size
    // is asserted because both lines are indexed next.
    ASSERT_EQ(err.size(), 2u) << c.what << ": " << r.err;
    EXPECT_EQ(err[0], "sending to http://127.0.0.1:" + std::to_string(port) + write_target) << c.what;
    std::string answer = c.answer;
    // The port is known once the server has started, so the address is put into the expected text
    // here and not in the table.
    if (const auto at = answer.find("STORE"); at != std::string::npos) {
      answer.replace(at, 5, "127.0.0.1:" + std::to_string(port));
    }
    EXPECT_TRUE(err[1].starts_with(answer)) << c.what << ": " << err[1];
    if (c.script.empty()) {
      // The end of a connection error is not pinned down; leaving out the first letter accepts
      // both "connect" and "Connect".
      EXPECT_NE(err[1].find("onnect"), std::string::npos) << err[1];
    }
    // Both streams are searched in each case, including the failures, whose messages quote the URL
    // and the store's own words.
    EXPECT_EQ(r.out.find(token), std::string::npos) << c.what;
    EXPECT_EQ(r.err.find(token), std::string::npos) << c.what;
    if (store) {
      // One request for the 401 too: a refused write is not repeated.
      EXPECT_EQ(store->requests().size(), 1u) << c.what;
    }
  }
}

TEST_F(ProbeSendTest, ARefusedPointIsNotSent) {
  scripted_http_server store;
  // The third argument adds the device without registers, whose point has no fields to send.
  const temp_file file(config_for(store.port(), sim_->port(), true));
  const run_result r = run_probe({"-c", file.path(), "-send"});
  // One device that could not be sent makes the whole run fail, although the other one was
  // accepted.
  EXPECT_TRUE(r.status.exited && r.status.code == 1) << r.status.code;
  const std::vector<std::string> err = without_clock_and_pass_time(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_EQ(err[1], R"(sent: device "main meter": accepted by the store)");
  EXPECT_EQ(err[2], R"(error: device "empty": not sent: no serializable fields)");
  // On standard output the refusal is a comment line in the place where the device's data line
  // would have been.
  EXPECT_EQ(lines_of(r.out).back(), "# empty: no serializable fields");
  // The one request carries the good device, so the refusal neither blocks it nor produces an
  // empty write.
  ASSERT_EQ(store.requests().size(), 1u);
  EXPECT_TRUE(store.requests()[0].Body.starts_with("main\\ meter ")) << store.requests()[0].Body;
}

TEST_F(ProbeSendTest, WithoutSendTheStoreHearsNothing) {
  scripted_http_server store;
  const temp_file file(config_for(store.port(), sim_->port()));
  const run_result r = run_probe({"-c", file.path()});
  EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.err;
  EXPECT_EQ(without_clock_and_pass_time(r.err), std::vector<std::string>{}) << r.err;
  // Counts connections and not requests, so opening one and sending nothing would fail as well.
  EXPECT_EQ(store.connections(), 0);
}

}  // namespace
}  // namespace fieldpoll::test
