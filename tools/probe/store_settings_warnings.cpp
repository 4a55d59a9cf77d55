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

// What is wrong with the host, step by step, and what to write instead once every step
// has taken off what it found: each line ends in that final advice, so that whichever
// line is read first leads to a setting that works.
struct host_repair {
  std::vector<std::string> Reasons;
  std::string_view Rest;  // the host as it stands after the steps so far
  std::string PortFound;  // a port written in the host
  std::string Advice;     // what to write instead, or to do when no host would help
};

// Takes white space off both ends of the host. An empty host is a fault of its own.
void trim_step(host_repair& r) {
  const std::size_t before = r.Rest.size();
  r.Rest = trim_ascii_space(r.Rest);
  if (!r.Rest.empty() && r.Rest.size() != before) {
    r.Reasons.push_back(" begins or ends with white space, which becomes part of the URL");
  }
}

// Takes a scheme and any path off the host; with TLS no host would do.
void scheme_step(host_repair& r) {
  const auto scheme_end = r.Rest.find("://");
  if (scheme_end == std::string_view::npos) return;
  const std::string scheme = ascii_lower(r.Rest.substr(0, scheme_end));
  r.Rest.remove_prefix(scheme_end + 3);
  r.Rest = r.Rest.substr(0, r.Rest.find('/'));
  if (scheme == "https") {
    r.Reasons.push_back(" asks for TLS, but fieldpoll speaks plain HTTP only");
    r.Advice =
        "run a local TLS proxy (such as stunnel) that forwards to the store, and set influxdb_host and "
        "influxdb_port to the proxy's address";
    return;
  }
  r.Reasons.push_back(" holds a scheme, but fieldpoll writes \"http://\" in front of the host itself");
}

// Takes a port written after the host ("name:port", "a.b.c.d:port", "[v6]:port") off it.
void port_step(host_repair& r) {
  const auto colon = r.Rest.rfind(':');
  if (colon == std::string_view::npos || !all_digits(r.Rest.substr(colon + 1))) return;
  const std::string_view before = r.Rest.substr(0, colon);
  const bool bracketed = before.starts_with('[') && before.ends_with(']');
  if (!bracketed && (before.empty() || before.find(':') != std::string_view::npos)) return;  // a bare IPv6 address
  r.Reasons.push_back(" holds a port, which goes in influxdb_port");
  r.PortFound = std::string(r.Rest.substr(colon + 1));
  r.Rest = before;
}

}  // namespace

std::vector<std::string> store_settings_warnings(const config& cfg) {
  std::vector<std::string> out;
  const std::string& host = cfg.InfluxdbHost;

  host_repair repair;
  repair.Rest = host;
  trim_step(repair);
  if (repair.Rest.empty()) {
    out.push_back("influxdb_host is " + std::string(host.empty() ? "empty" : "only white space") +
                  ": every write fails; write the store's host name or address");
  } else {
    scheme_step(repair);
    std::string fixed;
    // With TLS a proxy's address replaces the host, whatever else it holds.
    if (repair.Advice.empty()) {
      port_step(repair);
      fixed = std::string(repair.Rest);
      if (!fixed.starts_with('[') && is_ipv6_address(fixed)) {
        repair.Reasons.push_back(" is an IPv6 address, which a URL takes in brackets");
        fixed = "[" + fixed + "]";
      }
      repair.Advice = repair.PortFound.empty()
                          ? "write " + quote(fixed)
                          : "write influxdb_host " + quote(fixed) + " and influxdb_port " + repair.PortFound;
    }
    for (const std::string& reason : repair.Reasons) {
      out.push_back("influxdb_host " + quote(host) + reason + ": " + repair.Advice);
    }
  }
  if (cfg.InfluxdbPort < 1 || cfg.InfluxdbPort > 65535) {
    out.push_back("influxdb_port is " + std::to_string(cfg.InfluxdbPort) +
                  ": every write fails; write the store's port, from 1 to 65535 (InfluxDB listens on 8086)");
  }
  // A store has no organisation or bucket without a name: an empty one fails every write.
  if (cfg.InfluxdbOrg.empty()) {
    out.push_back("influxdb_org is empty: every write fails; write the store's organisation, or leave the key out "
                  "for \"vantor\"");
  }
  if (cfg.InfluxdbBucket.empty()) {
    out.push_back("influxdb_bucket is empty: every write fails; write the store's bucket, or leave the key out for "
                  "\"home\"");
  }
  if (out.empty()) {
    // The writer's own check of the URL it will use.
    if (auto url = make_write_url(collector_server_url(host, cfg.InfluxdbPort), cfg.InfluxdbOrg, cfg.InfluxdbBucket); !url) {
      out.push_back("the store's address does not work: " + url.failure().text() + "; every write fails");
    }
  }
  return out;
}

}  // namespace fieldpoll::probe
