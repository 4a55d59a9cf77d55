/*
 * Runs a plan's requests against one device and turns the answers into a point. The `reader` sends
 * one request at a time, cuts each member's values out of the shared answer and holds the results
 * by plan index, since a grouped request may answer registers ahead of their place in the
 * configuration. The fields are copied into the point after the loop, or at a stop. What the miss
 * handler returns decides whether the loop goes on.
 */
#include "poll/read_device.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "base/wall_clock.h"
#include "modbus/modbus_frame.h"
#include "poll/formatted_value.h"
#include "poll/register_value.h"

namespace fieldpoll::poll {
namespace {

// Keeps references to the plan and the handlers, so it must not outlive the call that supplied
// them. `on_miss` is called without a test and must not be empty; the other two handlers may be.
class reader {
 public:
  reader(modbus::device_link& client, read_plan& plan, const miss_handler& on_miss, const reading_handler& on_reading,
         const answer_handler& on_answer)
      : client_(client),
        plan_(plan),
        on_miss_(on_miss),
        on_reading_(on_reading),
        on_answer_(on_answer),
        values_(plan.Registers.size()) {}

  poll_step send(planned_request& q) {
    if (q.ReadSingly) return send_singly(q);
    auto res = client_.read(q.Function, q.Address, q.Quantity);
    if (!res) {
      const error& e = res.failure();
      // A request with one member never takes this branch, which ends the recursion through
      // send_singly: an illegal address there is an ordinary miss.
      if (q.Members.size() > 1 && e.kind() == error_kind::exception &&
          e.code() == static_cast<int>(modbus::exception_code::illegal_data_address)) {
        q.ReadSingly = true;  // some register in the span does not exist: the device wants them one by one
        return send_singly(q);
      }
      // The miss points at the error inside `res`, so a handler that needs it after returning must
      // copy it.
      return on_miss_({plan_.Registers[q.Members.front()], &e, false, 0.0, q.Members.front()});
    }
    if (on_answer_) on_answer_();
    for (const std::size_t m : q.Members) {
      if (decode(m, q.Address, res.value()) == poll_step::stop) return poll_step::stop;
    }
    return poll_step::go_on;
  }

  void add_fields(point& p) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i]) add_field(p, plan_.Registers[i].Name, *values_[i]);
    }
  }

 private:
  poll_step send_singly(const planned_request& q) {
    for (const std::size_t m : q.Members) {
      planned_request single = single_request(plan_.Registers[m], plan_.Settings[m], m);
      if (send(single) == poll_step::stop) return poll_step::stop;
    }
    return poll_step::go_on;
  }

  // Register `m`'s value from the answer to a request that started at `from`.
  poll_step decode(std::size_t m, std::uint16_t from, const std::vector<std::uint16_t>& answer) {
    const register_& reg = plan_.Registers[m];
    const register_settings& s = plan_.Settings[m];
    const planned_request own = single_request(reg, s, m);
    // The offset is counted from the start of the request. In a group that starts at 100 with
    // quantity 5, a register at 103 with quantity 2 gets entries 3 and 4.
    const auto mine = std::span(answer).subspan(std::size_t{own.Address} - from, own.Quantity);
    if (s.Format || reads_bits(s.Table)) {
      const double number = s.Format ? formatted_number(*s.Format, s.Order, mine) : mine[0];
      const double reading = number * s.Factor;
      if (!std::isfinite(reading)) return on_miss_({reg, nullptr, true, reading, m});
      values_[m] = reading;
      return poll_step::go_on;
    }
    // A register read on its own has the whole answer: no copy of it.
    const auto raw = mine.size() == answer.size()
                         ? combine_registers(reg.Quantity, answer)
                         : combine_registers(reg.Quantity, std::vector<std::uint16_t>(mine.begin(), mine.end()));
    // The configured quantity decides, not the one sent: 65537 goes out as a read of 1 register,
    // yet gives no value here.
    if (!raw) return on_miss_({reg, nullptr, false, 0.0, m});
    if (on_reading_) on_reading_(reg, *raw);
    values_[m] = scale_reading(*raw, reg.Factor);
    return poll_step::go_on;
  }

  modbus::device_link& client_;
  read_plan& plan_;
  const miss_handler& on_miss_;
  const reading_handler& on_reading_;
  const answer_handler& on_answer_;
  std::vector<std::optional<double>> values_;  // per register, once read
};

}  // namespace

device_reading read_device(modbus::device_link& client, const std::string& name, read_plan& plan,
                           const miss_handler& on_miss, const reading_handler& on_reading,
                           const answer_handler& on_answer) {
  device_reading out{make_point(name, plan.Registers.size())};
  reader r(client, plan, on_miss, on_reading, on_answer);
  for (planned_request& q : plan.Requests) {
    if (r.send(q) == poll_step::stop) {
      r.add_fields(out.Point);  // what was read before the stop, unstamped
      return {std::move(out.Point), poll_step::stop};
    }
  }
  r.add_fields(out.Point);
  set_point_time(out.Point, wall_clock_now());
  return out;
}

device_reading read_device(modbus::device_link& client, const std::string& name,
                           const std::vector<register_>& registers, const miss_handler& on_miss,
                           const reading_handler& on_reading) {
  // This plan lives for one call, so a ReadSingly set during it is forgotten on return.
  device d;
  d.Registers = registers;
  read_plan plan = plan_reads(d);
  return read_device(client, name, plan, on_miss, on_reading);
}

}  // namespace fieldpoll::poll
