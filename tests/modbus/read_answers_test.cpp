/*
 * Checks the bytes of the answers a server sends for bit and register reads, each built from a
 * request header and one 16-bit value per item.
 */
#include "modbus/read_answers.h"

#include <gtest/gtest.h>

#include <vector>

namespace fieldpoll::modbus {
namespace {

using bytes = std::vector<std::uint8_t>;

TEST(ModbusReadAnswers, PacksBitsLowestFirstAndPadsTheLastByte) {
  // Nineteen coils whose status bytes are CD 6B 05.
  const std::vector<std::uint16_t> bits = {1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1};
  // The length here is 0, yet the answers carry 6 and 4: it is worked out from the data, as unit,
  // function, count and packed bytes.
  const mbap_header header{0x0102, 0, 0, 17};
  EXPECT_EQ(encode_bit_response(header, 1, bits), (bytes{0x01, 0x02, 0, 0, 0, 6, 17, 0x01, 3, 0xCD, 0x6B, 0x05}));
  const std::vector<std::uint16_t> one = {1};
  EXPECT_EQ(encode_bit_response(header, 2, one), (bytes{0x01, 0x02, 0, 0, 0, 4, 17, 0x02, 1, 0x01}));
}

TEST(ModbusReadAnswers, RegistersAnswerWithTheirOwnFunction) {
  const std::vector<std::uint16_t> values = {0x1234, 0xABCD};
  EXPECT_EQ(encode_register_response({7, 0, 0, 1}, 4, values),
            (bytes{0, 7, 0, 0, 0, 7, 1, 0x04, 4, 0x12, 0x34, 0xAB, 0xCD}));
}

}  // namespace
}  // namespace fieldpoll::modbus
