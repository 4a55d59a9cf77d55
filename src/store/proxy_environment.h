// The HTTP proxy settings of the environment.
#pragma once

#include <string>

namespace fieldpoll {

struct proxy_environment {
  std::string Proxy;    // HTTP_PROXY, else http_proxy; "" for a direct connection
  std::string NoProxy;  // NO_PROXY, else no_proxy: hosts reached directly
};

// Reads the variables; the upper-case form wins, an empty value counts as unset.
proxy_environment read_proxy_environment();

}  // namespace fieldpoll
