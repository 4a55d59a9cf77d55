/*
 * Copies both settings out of the environment, so a result already returned does not change when
 * the process later sets these variables.
 */
#include "store/proxy_environment.h"

#include <cstdlib>

namespace fieldpoll {
namespace {

std::string first_set(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

proxy_environment read_proxy_environment() {
  return proxy_environment{first_set("HTTP_PROXY", "http_proxy"), first_set("NO_PROXY", "no_proxy")};
}

}  // namespace fieldpoll
