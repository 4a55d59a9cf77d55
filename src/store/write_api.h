// The InfluxDB v2 writer: one point per blocking HTTP POST to the write endpoint.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/point.h"

namespace fieldpoll {

// Not a connection despite its name: only the settings of the store, its URL
// ("http://host:port") and access token. The writing is write_api's.
struct db_client {
  std::string ServerUrl;
  std::string Token;  // empty: no Authorization header at all
};

db_client make_db_client(std::string server_url, std::string token);

// Sets up the HTTP client's state for the whole process. Called once at start, while no
// other thread runs, before the first write_api is made.
void init_store_client();

inline constexpr std::chrono::milliseconds default_request_limit{20000};

class write_api {
 public:
  // Builds the write URL; contacts nobody. If the server URL is not a valid URL, every
  // send_point fails with that error. `request_limit` bounds one whole exchange; only
  // tests shorten it. With `buffer_points` above 0, points whose write failed while the
  // store was away are kept, that many at most, and sent again once it answers.
  write_api(const db_client& client, std::string_view org, std::string_view bucket,
            std::chrono::milliseconds request_limit = default_request_limit, std::size_t buffer_points = 0);
  ~write_api();
  write_api(write_api&&) noexcept;
  write_api& operator=(write_api&&) noexcept;

  // Encodes the point as one line and sends it in one POST; an answer of 200 to 299 is
  // success. Nothing is retried within the call. The one connection is kept for the next
  // call. With a buffer, the kept points go first, oldest first, many lines to a POST,
  // for no longer in all than one request's limit; the error returned is that of the
  // POST that failed. The new point is kept when its write fails in a way worth trying
  // again, and also when the time ran out before its turn.
  status send_point(const point& p);

  // Points kept for sending again; 0 without a buffer.
  std::size_t buffered_points() const;

  // Points are never held back, so there is nothing to send: always success.
  status flush_writes();

  // The full URL the points go to, "" when the server URL was not valid.
  const std::string& write_url() const;

 private:
  struct transfer;
  std::unique_ptr<transfer> transfer_;
};

write_api open_write_api(db_client& client, std::string_view org, std::string_view bucket);

}  // namespace fieldpoll
