// The site as its status line tells it: devices that answered or failed, the last point
// the store accepted, the last failed write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"

namespace fieldpoll::notify {

// Whether a failure with this kind makes its device one the status names as failing.
// A refused point or a store's answer is no fault of the device.
bool names_device_as_failing(error_kind kind);

class site_status {
 public:
  void device_answered(std::size_t index, const std::string& name);
  void device_failed(std::size_t index, const std::string& name, const error& why);
  void point_stored(std::int64_t time_ns);
  void write_failed(const error& why);  // a refused point is no failed write

  // "2 of 3 devices connected", then the failing devices.
  std::string after_set_up(std::size_t connected, std::size_t polled) const;
  // "2 of 3 devices answered; last point ...", whether writes fail, the failing devices.
  std::string after_pass(std::size_t answered, std::size_t polled) const;

 private:
  struct device_state {
    std::string Name;
    std::optional<std::string> Failure;  // the last error while it is failing
  };
  std::string failing_devices() const;

  std::map<std::size_t, device_state> devices_;  // by configuration place: the first come first
  std::optional<std::int64_t> last_point_ns_;
  std::optional<std::string> write_failure_;  // the last error while writes fail
};

}  // namespace fieldpoll::notify
