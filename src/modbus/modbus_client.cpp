/*
 * Runs one Modbus TCP request at a time over a connection that open() dials and close() drops. The
 * public read calls all go through read(), which checks the arguments before any traffic and hands
 * over to exchange(). That sends one frame, then reads frames until one carries protocol id 0 and
 * the request's transaction id, and has the frame functions decode it. One mutex covers open(),
 * close(), set_unit_id() and the reads, so threads sharing a client take turns.
 */
#include "modbus/modbus_client.h"

#include <unistd.h>

#include <cstdio>

#include "modbus/modbus_frame.h"

namespace fieldpoll::modbus {

namespace {

error timed_out() { return error("request timed out", error_kind::timed_out); }

std::string hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

}  // namespace

void write_line_to_stdout(std::string_view line) {
  // One write, unbuffered; a lost diagnostic line changes nothing for the caller.
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

modbus_client::modbus_client(std::string_view url, modbus_timeouts limits, line_sink lines)
    : lines_(std::move(lines)), limits_(limits) {
  // Without "://" the transport stays empty, so a bare "host:502" is accepted here and refused by
  // open() as a configuration error.
  const std::size_t sep = url.find("://");
  if (sep != std::string_view::npos) {
    transport_ = url.substr(0, sep);
    address_ = url.substr(sep + 3);
  } else {
    address_ = url;
  }
  prefix_ = "modbus-client(" + address_ + ")";
}

void modbus_client::set_unit_id(std::uint8_t unit_id) {
  std::lock_guard guard(lock_);
  unit_id_ = unit_id;
}

status modbus_client::open() {
  std::lock_guard guard(lock_);
  if (transport_ != "tcp") {
    return error("unsupported transport \"" + transport_ + "\"", error_kind::configuration);
  }
  // The old connection goes first, so a failed dial leaves none behind and later reads report that
  // the connection is not open.
  connection_.reset();
  auto dialled = net::dial_tcp(address_, limits_.Connect, limits_.Request);
  if (!dialled) return dialled.failure();
  connection_.emplace(std::move(dialled.value()));
  connection_prefix_ = "tcp-transport(" + connection_->remote_address() + ")";
  // exchange() increments before sending, so the first request on a new connection carries id 1.
  transaction_id_ = 0;
  return {};
}

status modbus_client::close() {
  std::lock_guard guard(lock_);
  if (!connection_) return {};
  // A failed close still drops the connection; the status only reports it.
  status closed = connection_->close();
  connection_.reset();
  return closed;
}

result<std::vector<std::uint16_t>> modbus_client::read_holding_registers(std::uint16_t address,
                                                                         std::uint16_t quantity) {
  return read(modbus::read_holding_registers, address, quantity);
}

result<std::vector<std::uint16_t>> modbus_client::read_input_registers(std::uint16_t address, std::uint16_t quantity) {
  return read(modbus::read_input_registers, address, quantity);
}

result<std::vector<std::uint16_t>> modbus_client::read_coils(std::uint16_t address, std::uint16_t quantity) {
  return read(modbus::read_coils, address, quantity);
}

result<std::vector<std::uint16_t>> modbus_client::read_discrete_inputs(std::uint16_t address, std::uint16_t quantity) {
  return read(modbus::read_discrete_inputs, address, quantity);
}

result<std::vector<std::uint16_t>> modbus_client::read(std::uint8_t function_code, std::uint16_t address,
                                                       std::uint16_t quantity) {
  // Held for the whole exchange, since exchange() uses the connection, unit id and counter without
  // locking.
  std::lock_guard guard(lock_);
  if (!modbus::is_read_function(function_code)) return error("unexpected parameters", error_kind::configuration);
  if (auto problem = modbus::check_read_arguments(function_code, address, quantity)) {
    write_line(prefix_, "error", *problem);
    return error("unexpected parameters", error_kind::configuration);
  }
  if (!connection_) return error("connection is not open");
  return exchange(function_code, address, quantity);
}

result<std::vector<std::uint16_t>> modbus_client::exchange(std::uint8_t function_code, std::uint16_t address,
                                                           std::uint16_t quantity) {
  net::tcp_connection& conn = *connection_;
  // Sending, the awaited reply and any skipped frames share this one deadline, so stray frames
  // can't prolong the request.
  const auto deadline = net::clock::now() + limits_.Request;
  // A failed read leaves the bytes of the step it was in consumed, as a read from the
  // stream would have; whatever else was buffered stays for the next exchange.
  auto failed = [&conn](const net::io_failure& f, std::size_t step_start) -> error {
    // Must be taken before discard_unread() changes the count. With a step start of 7, 7 unread
    // bytes give "EOF" and 9 give "unexpected EOF".
    const bool nothing_of_step = conn.unread().size() <= step_start;
    conn.discard_unread();
    switch (f.Kind) {
      case net::io_failure::kind::timeout: return timed_out();
      case net::io_failure::kind::end_of_stream:
        return error(nothing_of_step ? "EOF" : "unexpected EOF", error_kind::end_of_stream);
      case net::io_failure::kind::system: break;
    }
    return error(f.Text, f.Cause);
  };

  // Wraps from 65535 to 0. A new id per request lets a late answer to the previous one be told
  // apart below.
  ++transaction_id_;
  const auto request = modbus::encode_read_request(transaction_id_, unit_id_, function_code, address, quantity);
  if (auto f = conn.write_all(request, deadline)) {
    return f->Kind == net::io_failure::kind::timeout ? timed_out() : error(f->Text, f->Cause);
  }

  for (;;) {
    if (auto f = conn.fill(modbus::header_size, deadline)) return failed(*f, 0);
    const modbus::mbap_header header = modbus::decode_header(conn.unread());
    const auto size = modbus::frame_size(header);
    if (!size) {
      conn.consume(modbus::header_size);  // the rest of the frame stays in the stream
      return protocol_error();
    }
    // The size includes the header, which is still unread, so both fills count from the same first
    // byte.
    if (auto f = conn.fill(*size, deadline)) return failed(*f, modbus::header_size);
    if (header.ProtocolId != 0) {
      write_line(connection_prefix_, "warn", "received unexpected protocol id " + hex4(header.ProtocolId));
      conn.consume(*size);
      continue;
    }
    // Such as a reply to a request that already timed out; dropping the whole frame leaves the
    // stream at the next header.
    if (header.TransactionId != transaction_id_) {
      write_line(connection_prefix_, "warn",
                 "received unexpected transaction id (expected " + hex4(transaction_id_) +
                     ", received " + hex4(header.TransactionId) + ")");
      conn.consume(*size);
      continue;
    }
    const modbus::pdu_view pdu = modbus::split_pdu(conn.unread().first(*size));
    // The frame is consumed whatever the checks below say; its bytes stay valid in the
    // buffer until the next read on the connection.
    conn.consume(*size);
    if (!modbus::unit_accepted(pdu.FunctionCode, header.UnitId, unit_id_)) {
      return error("bad unit id", error_kind::protocol);
    }
    if (pdu.FunctionCode == function_code) {
      return modbus::decode_read_response(function_code, pdu.Data, quantity);
    }
    if (pdu.FunctionCode == (function_code | modbus::exception_flag)) {
      return modbus::decode_exception_response(pdu.Data);
    }
    write_line(prefix_, "warn", "unexpected response code (" + std::to_string(pdu.FunctionCode) + ")");
    return protocol_error();
  }
}

// Joins the line first so that the sink gets it in one call. The lock is held here, so a sink must
// not call back into this client.
void modbus_client::write_line(const std::string& prefix, std::string_view level,
                               std::string_view message) const {
  std::string line = prefix;
  line += " [";
  line += level;
  line += "]: ";
  line += message;
  line += '\n';
  lines_(line);
}

}  // namespace fieldpoll::modbus
