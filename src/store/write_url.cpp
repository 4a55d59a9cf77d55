#include "store/write_url.h"

#include <curl/curl.h>

#include <memory>

namespace fieldpoll {
namespace {

struct url_deleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::string query_escape(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (unreserved(c)) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 15]);
    }
  }
  return out;
}

result<std::string> make_write_url(std::string_view server_url, std::string_view org, std::string_view bucket) {
  std::string base(server_url);
  if (base.empty() || base.back() != '/') base.push_back('/');
  const auto invalid = [&](CURLUcode code) {
    return error("invalid server URL \"" + std::string(server_url) + "\": " + curl_url_strerror(code),
                 error_kind::configuration);
  };

  const std::unique_ptr<CURLU, url_deleter> url(curl_url());
  if (!url)
    return error("invalid server URL \"" + std::string(server_url) + "\": out of memory", error_kind::configuration);
  // curl's parser checks host and port the way the transfer will use them; setting a
  // relative reference on a parsed URL resolves it against that URL.
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0)) return invalid(rc);
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, "api/v2/", 0)) return invalid(rc);
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, "write", 0)) return invalid(rc);
  char* text = nullptr;
  if (const CURLUcode rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0)) return invalid(rc);
  std::string write_url(text);
  curl_free(text);
  // The query is added here rather than through curl, which would rewrite its escapes.
  write_url += "?bucket=" + query_escape(bucket) + "&org=" + query_escape(org) + "&precision=ns";
  return write_url;
}

}  // namespace fieldpoll
