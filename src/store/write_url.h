// The URL of the write endpoint for a server URL, an organisation and a bucket.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace fieldpoll {

// SERVER/api/v2/write?bucket=B&org=O&precision=ns, resolved as relative references
// against the server URL; an error when the server URL is not a valid URL.
result<std::string> make_write_url(std::string_view server_url, std::string_view org, std::string_view bucket);

// Percent-encoding of a query value: letters, digits and -_.~ stay, space becomes +.
std::string query_escape(std::string_view text);

}  // namespace fieldpoll
