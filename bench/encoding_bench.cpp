// The CPU cost of the two pure translations on the collector's path: a 20-field point
// into its line of line protocol, and a 125-register answer frame into its values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "bench_point.h"
#include "modbus/modbus_frame.h"
#include "modbus/read_answers.h"
#include "store/line_protocol.h"
#include "store/point.h"

namespace {

void encode_line_20_fields(benchmark::State& state) {
  fieldpoll::point p = fieldpoll::make_point(fieldpoll::bench::point_measurement, fieldpoll::bench::point_fields);
  for (int i = 0; i < fieldpoll::bench::point_fields; ++i) {
    // Values with the full 17 significant digits, as most scaled readings have.
    fieldpoll::add_field(p, fieldpoll::bench::point_field_name(i),
                         230.1f + 0.37f * static_cast<float>(i));
  }
  fieldpoll::set_point_time(p, fieldpoll::bench::point_time_ns);
  for (auto _ : state) {
    auto line = fieldpoll::encode_line(p);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(encode_line_20_fields);

void decode_125_register_answer(benchmark::State& state) {
  constexpr std::uint16_t quantity = 125;
  std::vector<std::uint16_t> values(quantity);
  for (std::uint16_t i = 0; i < quantity; ++i) values[i] = static_cast<std::uint16_t>(i * 521);
  const fieldpoll::modbus::mbap_header request{7, 0, 6, 85};
  const std::vector<std::uint8_t> frame = fieldpoll::modbus::encode_read_response(request, values);
  const std::span<const std::uint8_t> bytes(frame);
  for (auto _ : state) {
    const auto header = fieldpoll::modbus::decode_header(bytes);
    const auto size = fieldpoll::modbus::frame_size(header);
    const auto pdu = fieldpoll::modbus::split_pdu(bytes.first(*size));
    auto decoded = fieldpoll::modbus::decode_read_response(pdu.Data, quantity);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(decode_125_register_answer);

}  // namespace

BENCHMARK_MAIN();
