/*
 * Checks the frame functions on plain byte arrays and values, with no socket involved. The client
 * side is covered by building a read request, sizing and splitting what comes back, deciding
 * whether its unit may answer, and decoding the data or the exception. The server side takes the
 * same request apart, checks its range and builds the answer from the decoded header. Most cases
 * are tables whose rows sit on both sides of a limit, so changing a limit means changing its
 * neighbouring rows too.
 */
#include "modbus/modbus_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "modbus/read_answers.h"

namespace fieldpoll::modbus {
namespace {

using bytes = std::vector<std::uint8_t>;

// Without a function argument the request is for function 3. The length field is 6 because it
// counts what follows it: unit id, function code, address and quantity.
TEST(ModbusFrame, ReadRequestIsTwelveBytesBigEndian) {
  const auto frame = encode_read_request(0x1234, 85, 0xabcd, 125);
  EXPECT_EQ(bytes(frame.begin(), frame.end()),
            (bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x55, 0x03, 0xab, 0xcd, 0x00, 0x7d}));
}

TEST(ModbusFrame, ReadArgumentChecksInOrder) {
  struct row {
    std::uint16_t Address, Quantity;
    std::optional<std::string_view> Problem;
  };
  // The rows with address 65535 and quantity 0 or 126 break two rules or come close to it, and fix
  // that the quantity is judged before the range. The end is address + quantity - 1: 65411 + 124
  // is 65535 and passes, 65412 + 124 is 65536 and fails.
  const row rows[] = {
      {0, 0, "quantity of registers is 0"},
      {65535, 0, "quantity of registers is 0"},
      {0, 126, "quantity of registers exceeds 125"},
      {65535, 126, "quantity of registers exceeds 125"},
      {65535, 2, "end register address is past 0xffff"},
      {65412, 125, "end register address is past 0xffff"},
      {65411, 125, std::nullopt},
      {65535, 1, std::nullopt},
      {0, 125, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(check_read_arguments(r.Address, r.Quantity), r.Problem)
        << r.Address << " " << r.Quantity;
  }
}

TEST(ModbusFrame, FrameSizeFromLengthField) {
  // The whole frame is the length field plus the 6 bytes up to and including it, so 2 gives 8 and
  // 254 gives 260. Below 2 there is no function code, and above 254 the frame would pass 260
  // bytes; both give nullopt.
  const std::pair<std::uint16_t, std::optional<std::size_t>> rows[] = {
      {0, std::nullopt}, {1, std::nullopt}, {2, 8}, {6, 12}, {254, 260}, {255, std::nullopt},
      {65535, std::nullopt}};
  for (const auto& [length, size] : rows) {
    EXPECT_EQ(frame_size(mbap_header{1, 0, length, 85}), size) << length;
  }
}

TEST(ModbusFrame, HeaderAndPduSplit) {
  const bytes frame{0x00, 0x07, 0x00, 0x01, 0x00, 0x04, 0xff, 0x83, 0x02, 0x09};
  // The protocol id of 1 is handed on as it stands: decoding the header does not judge it.
  EXPECT_EQ(decode_header(frame), (mbap_header{7, 1, 4, 255}));
  const pdu_view pdu = split_pdu(frame);
  EXPECT_EQ(pdu.FunctionCode, 0x83);
  EXPECT_EQ(bytes(pdu.Data.begin(), pdu.Data.end()), (bytes{0x02, 0x09}));
}

TEST(ModbusFrame, UnitAcceptance) {
  struct row {
    std::uint8_t FunctionCode, Unit;
    bool Accepted;
  };
  // The client's own unit is 85. Unit 255 is accepted only when the function code has the
  // exception bit 0x80, as in 0x83 and 0x90, while unit 1 is refused even then.
  const row rows[] = {{0x03, 85, true},  {0x03, 255, false}, {0x03, 1, false},
                      {0x83, 85, true},  {0x83, 255, true},  {0x83, 1, false},
                      {0x04, 255, false}, {0x90, 255, true}};
  for (const auto& r : rows) {
    EXPECT_EQ(unit_accepted(r.FunctionCode, r.Unit, 85), r.Accepted)
        << int{r.FunctionCode} << " " << int{r.Unit};
  }
}

TEST(ModbusFrame, ReadResponseData) {
  struct row {
    bytes Data;
    std::uint16_t Quantity;
    std::optional<std::vector<std::uint16_t>> Values;  // nullopt: protocol error
  };
  // The first byte must equal twice the quantity asked for and also match the number of bytes
  // behind it. Registers are joined high byte first, so ff fe is 65534.
  const row rows[] = {
      {{2, 0xff, 0xfe}, 1, std::vector<std::uint16_t>{65534}},
      {{4, 0x80, 0x00, 0x00, 0x01}, 2, std::vector<std::uint16_t>{0x8000, 1}},
      {{4, 0x80, 0x00}, 1, std::nullopt},        // byte count says 2 registers
      {{2, 0x80, 0x00, 0x00}, 1, std::nullopt},  // one byte too many
      {{2, 0x80}, 1, std::nullopt},              // one byte short
      {{}, 1, std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = decode_read_response(r.Data, r.Quantity);
    if (r.Values) {
      ASSERT_TRUE(got.ok()) << got.failure().text();
      EXPECT_EQ(got.value(), *r.Values);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.failure().text(), "protocol error");
    }
  }
  // Braces make this a vector with the single element 250, the count byte; parentheses would make
  // 250 zeros. The data bytes 0 to 249 follow, so the last register joins 248 and 249 into 0xf8f9.
  std::vector<std::uint8_t> full{250};
  for (int i = 0; i < 250; ++i) full.push_back(static_cast<std::uint8_t>(i));
  auto got = decode_read_response(full, 125);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value().size(), 125u);
  EXPECT_EQ(got.value()[124], 0xf8f9);
}

TEST(ModbusFrame, ExceptionTexts) {
  const std::pair<std::uint8_t, const char*> rows[] = {
      {1, "illegal function"},
      {2, "illegal data address"},
      {3, "illegal data value"},
      {4, "server device failure"},
      {5, "request acknowledged"},
      {6, "server device busy"},
      {8, "memory parity error"},
      {10, "gateway path unavailable"},
      {11, "gateway target device failed to respond"},
      {0, "unknown exception code (0)"},
      {7, "unknown exception code (7)"},
      {9, "unknown exception code (9)"},
      {12, "unknown exception code (12)"},
      {255, "unknown exception code (255)"},
  };
  for (const auto& [code, text] : rows) {
    const std::uint8_t data[] = {code};
    EXPECT_EQ(decode_exception_response(data).text(), text);
  }
  // An exception needs exactly one data byte; none or two is a protocol error, even if the first
  // byte is a known code.
  EXPECT_EQ(decode_exception_response(bytes{}).text(), "protocol error");
  EXPECT_EQ(decode_exception_response(bytes{2, 2}).text(), "protocol error");
}

// The request's decoded header is reused for both answers, which copy transaction id 9 and unit 85
// but work out their own length: 7 for two registers (unit, function, count, 4 data bytes) and 3
// for the exception.
TEST(ModbusFrame, ServerSideRoundTrip) {
  const auto request = encode_read_request(9, 85, 100, 2);
  const mbap_header header = decode_header(request);
  const auto read = decode_read_request(split_pdu(request).Data);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (read_request{100, 2}));

  const std::uint16_t values[] = {0x0102, 0xfffe};
  EXPECT_EQ(encode_read_response(header, values),
            (bytes{0x00, 0x09, 0x00, 0x00, 0x00, 0x07, 0x55, 0x03, 0x04, 0x01, 0x02, 0xff, 0xfe}));
  EXPECT_EQ(encode_exception_response(header, 0x03, 2),
            (bytes{0x00, 0x09, 0x00, 0x00, 0x00, 0x03, 0x55, 0x83, 0x02}));
  // Address and quantity take four bytes, so three give no request.
  EXPECT_FALSE(decode_read_request(bytes{0, 1, 0}));
}

TEST(ModbusFrame, ServerRequestChecks) {
  struct row {
    read_request Request;
    std::optional<exception_code> Exception;
  };
  const row rows[] = {
      {{0, 1}, std::nullopt},
      {{0, 0}, exception_code::illegal_data_value},
      {{0, 126}, exception_code::illegal_data_value},
      {{99, 1}, std::nullopt},
      {{99, 2}, exception_code::illegal_data_address},
      {{65535, 2}, exception_code::illegal_data_address},
  };
  for (const auto& r : rows) {
    // The second argument is the number of registers held, so with 100 the last address is 99: 99
    // + 1 fits, 99 + 2 does not.
    EXPECT_EQ(check_read_request(r.Request, 100), r.Exception) << r.Request.Address;
  }
  EXPECT_EQ(check_read_request({65535, 1}, 65536), std::nullopt);
  // A table larger than the address space does not lift the limit: 65535 + 2 is below 1u << 20 but
  // still runs past 0xffff.
  EXPECT_EQ(check_read_request({65535, 2}, 1u << 20), exception_code::illegal_data_address);
}

}  // namespace
}  // namespace fieldpoll::modbus
