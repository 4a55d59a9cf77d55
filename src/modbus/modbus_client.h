// A Modbus TCP client for the read functions: one connection, one request at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/tcp_connection.h"

namespace fieldpoll::modbus {

struct modbus_timeouts {
  std::chrono::nanoseconds Request = std::chrono::seconds(1);  // one deadline per exchange
  std::chrono::nanoseconds Connect = std::chrono::seconds(5);  // resolution included
};

// Where the client's own diagnostic lines go: one call per whole line, line feed included.
using line_sink = std::function<void(std::string_view line)>;

// The collector's sink: standard output, one unbuffered write per line.
void write_line_to_stdout(std::string_view line);

// What polling asks of a device's client: the collector's is modbus_client; tests put a
// scripted one in its place.
class device_link {
 public:
  virtual ~device_link() = default;
  // Connects anew (closing a connection still held).
  virtual status open() = 0;
  // Closes the connection; the platform's error of the close, if any.
  virtual status close() = 0;
  // One request; without an error the list holds `quantity` values, `address`'s first.
  virtual result<std::vector<std::uint16_t>> read_holding_registers(std::uint16_t address,
                                                                    std::uint16_t quantity) = 0;
  // The same for any read function by its code (modbus_frame.h).
  virtual result<std::vector<std::uint16_t>> read(std::uint8_t function_code, std::uint16_t address,
                                                  std::uint16_t quantity) = 0;
};

class modbus_client : public device_link {
 public:
  // From "tcp://host:port": the part before the first "://" is the transport, the rest
  // the address. Opens nothing; `limits` other than the defaults are for tests.
  explicit modbus_client(std::string_view url, modbus_timeouts limits = {},
                         line_sink lines = write_line_to_stdout);

  // The unit identifier of every request; 1 until set. Kept across close and open.
  void set_unit_id(std::uint8_t unit_id);

  // Connects anew (closing a connection still held); the transaction counter starts at 0.
  status open() override;
  // Closes the connection; the platform's error of the close, if any.
  status close() override;

  // One request, at most one accepted response, within the request timeout. Without an
  // error the list holds `quantity` values, the one at `address` first.
  result<std::vector<std::uint16_t>> read_holding_registers(std::uint16_t address,
                                                            std::uint16_t quantity) override;
  // The same for input registers (function 0x04), and for coils (0x01) and discrete
  // inputs (0x02), whose bits come as values of 0 or 1.
  result<std::vector<std::uint16_t>> read_input_registers(std::uint16_t address, std::uint16_t quantity);
  result<std::vector<std::uint16_t>> read_coils(std::uint16_t address, std::uint16_t quantity);
  result<std::vector<std::uint16_t>> read_discrete_inputs(std::uint16_t address, std::uint16_t quantity);
  // Any of the four by its function code (modbus_frame.h).
  result<std::vector<std::uint16_t>> read(std::uint8_t function_code, std::uint16_t address,
                                          std::uint16_t quantity) override;

 private:
  result<std::vector<std::uint16_t>> exchange(std::uint8_t function_code, std::uint16_t address,
                                              std::uint16_t quantity);
  void write_line(const std::string& prefix, std::string_view level, std::string_view message) const;

  std::mutex lock_;
  line_sink lines_;
  std::string transport_;
  std::string address_;
  std::string prefix_;             // "modbus-client(<address>)"
  std::string connection_prefix_;  // "tcp-transport(<remote address>)"
  modbus_timeouts limits_;
  std::uint8_t unit_id_ = 1;
  std::uint16_t transaction_id_ = 0;
  std::optional<net::tcp_connection> connection_;
};

}  // namespace fieldpoll::modbus
