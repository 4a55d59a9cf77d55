// fieldpoll-probe -send: each device's point written to the configured store exactly as
// fieldpoll writes it, and the store's answer in words.
#pragma once

#include <string>

#include "config/config.h"
#include "store/point.h"
#include "store/write_api.h"

namespace fieldpoll::probe {

struct send_outcome {
  std::string Line;  // for standard error, without a line break
  bool Ok = false;   // the store took the point
};

class store_sender {
 public:
  // fieldpoll's writer for the configured host, port and token; contacts nobody yet.
  explicit store_sender(const config& cfg);

  // "sending to URL" (the write URL holds no token), or nothing when the server URL is
  // not valid: then every send says why.
  std::string destination() const;

  // One POST of the point, as fieldpoll's writer makes it. A point the encoder refuses
  // is not sent: "error: device "NAME": not sent: REASON". Otherwise
  // "sent: device "NAME": accepted by the store" for a 2xx answer, else
  // "error: device "NAME": failed to write: TEXT" with the text fieldpoll would log.
  send_outcome send(const point& p);

 private:
  write_api writer_;
};

}  // namespace fieldpoll::probe
