// The decoding table of the end-to-end suites: register words, the reading fieldpoll
// makes of them and the text it writes, served the same way by pymodbus and fieldpoll-sim.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/collector_process.h"
#include "support/temp_dir.h"

namespace fieldpoll::test {

struct decoded {
  register_spec Register;
  const char* Words;  // the register values served, hexadecimal
  float Value;        // the field value: the exact decimal value of the float
  const char* Text;   // as written in the line
};

// Laid out from address 0 on, in this order.
inline const std::vector<decoded> decoding_table = {
    {{"u16_fffe", 0, 1, "0.1"}, "FFFE", 6553.39990234375f, "6553.39990234375"},
    {{"u16_8000", 1, 1, "1"}, "8000", 32768.0f, "32768"},
    {{"s32_fffffffe", 2, 2, "0.1"}, "FFFF FFFE", -0.20000000298023223876953125f, "-0.20000000298023224"},
    {{"s32_000186a0", 4, 2, "0.01"}, "0001 86A0", 1000.0f, "1000"},
    {{"s32_01000001", 6, 2, "1"}, "0100 0001", 16777216.0f, "16777216"},
    {{"s32_80000000", 8, 2, "1"}, "8000 0000", -2147483648.0f, "-2147483648"},
    {{"s32_7fffffff", 10, 2, "1"}, "7FFF FFFF", 2147483648.0f, "2147483648"},
    {{"u16_0000_negated", 12, 1, "-1"}, "0000", -0.0f, "-0"},
    {{"u16_04d2", 13, 1, "0.1"}, "04D2", 123.40000152587890625f, "123.4000015258789"},
};

// The same values as fieldpoll-sim constants.
inline const char* const decoding_table_sim_map = R"({"registers": [
  {"address": 0, "pattern": "constant", "value": 65534},
  {"address": 1, "pattern": "constant", "value": 32768},
  {"address": 2, "words": 2, "pattern": "constant", "value": -2},
  {"address": 4, "words": 2, "pattern": "constant", "value": 100000},
  {"address": 6, "words": 2, "pattern": "constant", "value": 16777217},
  {"address": 8, "words": 2, "pattern": "constant", "value": -2147483648},
  {"address": 10, "words": 2, "pattern": "constant", "value": 2147483647},
  {"address": 12, "pattern": "constant", "value": 0},
  {"address": 13, "pattern": "constant", "value": 1234}
]})";

inline std::vector<register_spec> decoding_table_registers() {
  std::vector<register_spec> regs;
  for (const decoded& d : decoding_table) regs.push_back(d.Register);
  return regs;
}

// fieldpoll-sim (FIELDPOLL_SIM_BIN of the including test) serving the decoding table on a
// free loopback port; port() is 0 when it did not start.
class decoding_table_sim {
 public:
  decoding_table_sim() : dir_("decoding-table") {
    process_ = std::make_unique<child_process>(std::vector<std::string>{
        FIELDPOLL_SIM_BIN, "-listen", "127.0.0.1:0", "-map", dir_.write("map.json", decoding_table_sim_map)});
    const std::string marker = "listening on 127.0.0.1:";
    wait_until([&] { return log().find(marker) != std::string::npos; }, std::chrono::seconds(10));
    const std::string text = log();
    if (const auto at = text.find(marker); at != std::string::npos) port_ = std::stoi(text.substr(at + marker.size()));
  }
  decoding_table_sim(const decoding_table_sim&) = delete;
  decoding_table_sim& operator=(const decoding_table_sim&) = delete;

  int port() const { return port_; }
  std::string log() const { return process_->stderr_text(); }

 private:
  temp_dir dir_;
  std::unique_ptr<child_process> process_;
  int port_ = 0;
};

}  // namespace fieldpoll::test
