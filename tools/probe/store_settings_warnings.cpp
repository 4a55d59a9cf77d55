#include "probe/store_settings_warnings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>

#include "base/ascii.h"
#include "base/quote.h"
#include "store/collector_store.h"
#include "store/write_url.h"

namespace fieldpoll::probe {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ipv6_address(const std::string& text) {
  unsigned char address[16];
  return ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Takes white space off both ends of `rest`; warns of it, or of a host that is nothing else.
void trim_warnings(std::vector<std::string>& out, const std::string& label, const std::string& host,
                   std::string_view& rest) {
  rest = trim_ascii_space(rest);
  if (rest.empty()) {
    out.push_back("warning: influxdb_host is " + std::string(host.empty() ? "empty" : "only white space") +
                  ": every write fails; write the store's host name or address");
  } else if (rest.size() != host.size()) {
    out.push_back(label + " begins or ends with white space, which becomes part of the URL: write " + quote(rest));
  }
}

// Takes a scheme and any path off `rest`; true when the scheme asks for TLS.
bool scheme_warnings(std::vector<std::string>& out, const std::string& label, std::string_view& rest) {
  const auto scheme_end = rest.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(rest.substr(0, scheme_end));
  rest.remove_prefix(scheme_end + 3);
  rest = rest.substr(0, rest.find('/'));
  if (scheme == "https") {
    out.push_back(label +
                  " asks for TLS, but fieldpoll speaks plain HTTP only: run a local TLS proxy (such as stunnel) "
                  "that forwards to the store, and set influxdb_host and influxdb_port to the proxy's address");
    return true;
  }
  out.push_back(label + " holds a scheme, but fieldpoll writes \"http://\" in front of the host itself: write " +
                quote(rest));
  return false;
}

// Takes a port written after the host ("name:port", "a.b.c.d:port", "[v6]:port") off `rest`.
void port_in_host_warnings(std::vector<std::string>& out, const std::string& label, std::string_view& rest) {
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || !all_digits(rest.substr(colon + 1))) return;
  const std::string_view before = rest.substr(0, colon);
  const bool bracketed = before.starts_with('[') && before.ends_with(']');
  if (!bracketed && (before.empty() || before.find(':') != std::string_view::npos)) return;  // a bare IPv6 address
  out.push_back(label + " holds a port, which goes in influxdb_port: write influxdb_host " + quote(before) +
                " and influxdb_port " + std::string(rest.substr(colon + 1)));
  rest = before;
}

}  // namespace

std::vector<std::string> store_settings_warnings(const config& cfg) {
  std::vector<std::string> out;
  const std::string& host = cfg.InfluxdbHost;
  const std::string label = "warning: influxdb_host " + quote(host);

  // Each step takes off what it warns of, so that the next sees the rest.
  std::string_view rest = host;
  trim_warnings(out, label, host, rest);
  // With TLS a proxy's address replaces the host, whatever else it holds.
  if (!scheme_warnings(out, label, rest)) {
    port_in_host_warnings(out, label, rest);
    if (!rest.starts_with('[') && is_ipv6_address(std::string(rest))) {
      out.push_back(label + " is an IPv6 address, which a URL takes in brackets: write " +
                    quote("[" + std::string(rest) + "]"));
    }
  }
  if (cfg.InfluxdbPort < 1 || cfg.InfluxdbPort > 65535) {
    out.push_back("warning: influxdb_port is " + std::to_string(cfg.InfluxdbPort) +
                  ": every write fails; write the store's port, from 1 to 65535 (InfluxDB listens on 8086)");
  }
  if (out.empty()) {
    // The writer's own check of the URL it will use.
    if (auto url = make_write_url(collector_server_url(host, cfg.InfluxdbPort), collector_org, collector_bucket); !url) {
      out.push_back("warning: the store's address does not work: " + url.failure().text() + "; every write fails");
    }
  }
  return out;
}

}  // namespace fieldpoll::probe
