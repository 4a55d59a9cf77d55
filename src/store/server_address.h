// Where the collector writes: the server URL made of the configured host and port, and
// the fixed organisation and bucket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fieldpoll {

inline constexpr std::string_view write_org = "vantor";
inline constexpr std::string_view write_bucket = "home";

// "http://" + host + ":" + port in decimal, the host taken unchanged: the scheme is always
// plain HTTP.
std::string server_url(std::string_view host, std::int64_t port);

}  // namespace fieldpoll
