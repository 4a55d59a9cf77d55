#include "store/collector_store.h"

#include <utility>

namespace fieldpoll {

std::string collector_server_url(std::string_view host, std::int64_t port) {
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

write_api open_collector_writer(std::string_view host, std::int64_t port, std::string token, std::string_view org,
                                std::string_view bucket) {
  db_client store = make_db_client(collector_server_url(host, port), std::move(token));
  return open_write_api(store, org, bucket);
}

}  // namespace fieldpoll
