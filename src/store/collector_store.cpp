/*
 * Opens the collector's point writer on a database client built from host, port and token.
 */
#include "store/collector_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace fieldpoll {

std::string collector_server_url(std::string_view host, std::int64_t port) {
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

// A `buffer_points` of zero or less is passed on as 0. Larger values are capped at SIZE_MAX
// instead of being cut to their low bits: where size_t has 32 bits, 5000000000 becomes 4294967295.
write_api open_collector_writer(std::string_view host, std::int64_t port, std::string token, std::string_view org,
                                std::string_view bucket, std::int64_t buffer_points) {
  db_client store = make_db_client(collector_server_url(host, port), std::move(token));
  // Beyond what memory can address, the bound is no bound at all.
  const std::size_t kept =
      buffer_points <= 0
          ? 0
          : static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(buffer_points), SIZE_MAX));
  return write_api(store, org, bucket, default_request_limit, kept);
}

}  // namespace fieldpoll
