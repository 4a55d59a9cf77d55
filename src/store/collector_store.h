// The store as the collector writes to it, built from the configured host, port, token,
// organisation and bucket: one home for these settings, shared by the collector and
// fieldpoll-probe -send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/write_api.h"

namespace fieldpoll {

// "http://" + host + ":" + port in decimal, the host taken unchanged.
std::string collector_server_url(std::string_view host, std::int64_t port);

// The writer for that organisation and bucket at that server URL, keeping up to
// `buffer_points` points while the store is away (none when 0 or less).
write_api open_collector_writer(std::string_view host, std::int64_t port, std::string token, std::string_view org,
                                std::string_view bucket, std::int64_t buffer_points = 0);

}  // namespace fieldpoll
