#include "store/server_address.h"

namespace fieldpoll {

std::string server_url(std::string_view host, std::int64_t port) {
  return "http://" + std::string(host) + ":" + std::to_string(port);
}

}  // namespace fieldpoll
