// Replays the kept fuzz inputs (seeds and former crashes) through the fuzz harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/fd_capture.h"
#include "modbus_response_input.h"

namespace {

TEST(ModbusResponseCorpus, EveryKeptInputRunsClean) {
  const std::filesystem::path corpus = FIELDPOLL_SOURCE_DIR "/fuzz/corpus/modbus_response";
  fieldpoll::test::fd_capture quiet(1);  // the client's warning lines
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    SCOPED_TRACE(entry.path().filename().string());
    fieldpoll::fuzz::run_device_answers(data.data(), data.size());  // aborts on a fault
    ++inputs;
  }
  EXPECT_GE(inputs, 10u);
}

}  // namespace
