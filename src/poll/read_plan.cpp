/*
 * Turns a device's configuration into the list of requests for a pass. Registers with usable
 * settings first become single requests that carry their plan index; with grouping on, these are
 * split by function code, sorted by address and merged where their spans meet. Sorting by lowest
 * member index then brings the requests back to configuration order. Members index the plan's own
 * Registers and Settings, which must stay parallel.
 */
#include "poll/read_plan.h"

#include <algorithm>

#include "modbus/modbus_frame.h"

namespace fieldpoll::poll {
namespace {

std::uint16_t most_per_request(std::uint8_t function) {
  return modbus::reads_bits(function) ? modbus::max_read_bits : modbus::max_read_quantity;
}

// Whether the request may share one with others: a span the device can be asked for.
bool groupable(const planned_request& r) {
  // The sum is taken in 32 bits so that it cannot wrap: address 65535 with quantity 1 ends at
  // 65536 and passes, with quantity 2 it does not.
  return r.Quantity >= 1 && r.Quantity <= most_per_request(r.Function) &&
         std::uint32_t{r.Address} + r.Quantity <= 0x10000;
}

// Merges the single requests of one function whose spans touch or overlap.
void group_requests(std::vector<planned_request>& singles, std::vector<planned_request>& out) {
  // Merging looks no further back than the last group, so it depends on ascending addresses.
  std::stable_sort(singles.begin(), singles.end(),
                   [](const planned_request& a, const planned_request& b) { return a.Address < b.Address; });
  for (const planned_request& s : singles) {
    const std::uint32_t end = std::uint32_t{s.Address} + s.Quantity;
    // `out` still holds the groups of functions handled earlier; without this test a coil group
    // could take in registers.
    if (!out.empty() && out.back().Function == s.Function) {
      planned_request& g = out.back();
      const std::uint32_t group_end = std::uint32_t{g.Address} + g.Quantity;
      // The larger end counts, since a span may lie inside the group: 10 to 13 followed by 11
      // alone still ends at 14.
      const std::uint32_t merged_end = std::max(group_end, end);
      if (s.Address <= group_end && merged_end - g.Address <= most_per_request(s.Function)) {
        g.Quantity = static_cast<std::uint16_t>(merged_end - g.Address);
        g.Members.push_back(s.Members.front());
        continue;
      }
    }
    out.push_back(s);
  }
}

}  // namespace

std::uint8_t function_of(register_table table) {
  switch (table) {
    case register_table::holding: return modbus::read_holding_registers;
    case register_table::input: return modbus::read_input_registers;
    case register_table::coil: return modbus::read_coils;
    case register_table::discrete_input: return modbus::read_discrete_inputs;
  }
  // Reached by a value that is none of the enumerators.
  return modbus::read_holding_registers;
}

planned_request single_request(const register_& r, const register_settings& s, std::size_t index) {
  planned_request q;
  q.Function = function_of(s.Table);
  q.Address = static_cast<std::uint16_t>(r.Address);
  if (s.Format) {
    q.Quantity = register_count(*s.Format);
  } else if (reads_bits(s.Table)) {
    q.Quantity = 1;
  } else {
    q.Quantity = static_cast<std::uint16_t>(r.Quantity);
  }
  q.Members = {index};
  return q;
}

read_plan plan_reads(const device& d) {
  read_plan plan;
  for (const register_& r : d.Registers) {
    const auto s = settings_of(d, r);
    // A register skipped here shifts the later ones, so a plan index may differ from the index in
    // the device's list.
    if (!s) continue;
    plan.Registers.push_back(r);
    plan.Settings.push_back(*s);
  }
  std::vector<planned_request> singles;
  for (std::size_t i = 0; i < plan.Registers.size(); ++i) {
    singles.push_back(single_request(plan.Registers[i], plan.Settings[i], i));
  }
  if (!d.GroupReads) {
    plan.Requests = std::move(singles);
    return plan;
  }
  const std::uint8_t functions[] = {modbus::read_coils, modbus::read_discrete_inputs, modbus::read_holding_registers,
                                    modbus::read_input_registers};
  for (const std::uint8_t f : functions) {
    std::vector<planned_request> of_function;
    for (const planned_request& s : singles) {
      if (s.Function == f && groupable(s)) of_function.push_back(s);
    }
    group_requests(of_function, plan.Requests);
  }
  for (const planned_request& s : singles) {
    // Requests that cannot be grouped still go out, on their own.
    if (!groupable(s)) plan.Requests.push_back(s);
  }
  // Merging left the members in address order. They must be sorted before the requests are,
  // because front() has to be the lowest index: registers 0 and 2 at addresses 11 and 10 become
  // {0, 2} and go out ahead of register 1.
  for (planned_request& q : plan.Requests) std::sort(q.Members.begin(), q.Members.end());
  std::stable_sort(plan.Requests.begin(), plan.Requests.end(), [](const planned_request& a, const planned_request& b) {
    return a.Members.front() < b.Members.front();
  });
  return plan;
}

}  // namespace fieldpoll::poll
