// fieldpoll-sim: a Modbus TCP device that serves holding registers from a JSON map.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/read_file.h"
#include "sim/live_registers.h"
#include "sim/register_map.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"

namespace {

// Returns the exit status for main to pass on; 2 is kept for options that do not parse.
int fail(const std::string& message) {
  std::fprintf(stderr, "fieldpoll-sim: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fieldpoll::sim;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = parse_sim_options(args);
  if (!options) {
    // The length is passed along because a string_view need not end in a null character.
    std::fprintf(stderr, "%s\n%.*s", options.failure().text().c_str(),
                 static_cast<int>(usage_text.size()), usage_text.data());
    return 2;
  }
  // Help is answered before the map is touched, so it works without a readable map.
  if (options.value().Help) {
    std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
    return 0;
  }
  const sim_options& o = options.value();

  // The map is read and checked in full before the server listens, so a bad map ends the program
  // before a port is opened.
  const auto text = fieldpoll::read_whole_file(o.MapPath);
  if (!text) return fail(o.MapPath + ": " + text.failure().text());
  auto map = parse_register_map(text.value());
  if (!map) return fail(o.MapPath + ": " + map.failure().text());

  // Declared before server, and so destroyed after it.
  live_registers registers(std::move(map.value()));
  auto server = sim_server::listen(o.Host, o.Port, registers, o.UnitId);
  if (!server) return fail(server.failure().text());

  const std::string units = o.UnitId ? "unit " + std::to_string(*o.UnitId) : "any unit";
  std::fprintf(stderr, "fieldpoll-sim: listening on %s, %zu registers (%zu values) from %s, %s\n",
               server.value()->local_address().c_str(), registers.register_count(),
               registers.value_count(), o.MapPath.c_str(), units.c_str());
  const auto stopped = server.value()->run();
  // Once run returns, the exit status is 1 even if it reports no failure.
  return fail(stopped.ok() ? "stopped" : stopped.failure().text());
}
