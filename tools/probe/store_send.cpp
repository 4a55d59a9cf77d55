#include "probe/store_send.h"

#include "base/quote.h"
#include "store/collector_store.h"
#include "store/line_protocol.h"

namespace fieldpoll::probe {

store_sender::store_sender(const config& cfg)
    : writer_(open_collector_writer(cfg.InfluxdbHost, cfg.InfluxdbPort, cfg.InfluxdbToken, cfg.InfluxdbOrg,
                                    cfg.InfluxdbBucket)) {}

std::string store_sender::destination() const {
  if (writer_.write_url().empty()) return "";
  return "sending to " + writer_.write_url();
}

send_outcome store_sender::send(const point& p) {
  const std::string label = "device " + quote(p.Measurement);
  // The writer refuses such a point without a request too; asked first, the refusal can
  // be told from a failed write.
  if (auto line = encode_line(p); !line) return {"error: " + label + ": not sent: " + line.failure().text(), false};
  if (const status sent = writer_.send_point(p); !sent.ok()) {
    return {"error: " + label + ": failed to write: " + sent.failure().text(), false};
  }
  return {"sent: " + label + ": accepted by the store", true};
}

}  // namespace fieldpoll::probe
