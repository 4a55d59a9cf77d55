/*
 * Creates and removes a network namespace by running ip and nft through the shell, and moves a
 * thread into it with setns. The name carries the process id, and the commands, the exec prefix
 * and the /run/netns path are all built from it. Check made() before adding rules or entering,
 * since the constructor reports failure only there.
 */
#include "reliability/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace fieldpoll::test {
namespace {

// Output is discarded, so callers learn only whether the command exited with status 0.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

const std::string drop_table = "inet fieldpoll_test";

}  // namespace

std::string network_namespace_unavailable() {
  if (::geteuid() != 0) return "needs root for a network namespace and nftables rules";
  if (::access("/usr/sbin/ip", X_OK) != 0 || ::access("/usr/sbin/nft", X_OK) != 0) {
    return "needs /usr/sbin/ip (iproute2) and /usr/sbin/nft (nftables)";
  }
  return "";
}

network_namespace::network_namespace() : name_("fieldpoll-fw-" + std::to_string(::getpid())) {
  // Its result is ignored because there is normally nothing to delete.
  run("ip netns delete " + name_);  // left over from a run that was killed
  made_ = run("ip netns add " + name_) && run("ip -n " + name_ + " link set lo up");
}

network_namespace::~network_namespace() { run("ip netns delete " + name_); }

bool network_namespace::nft(const std::string& commands) const {
  // The single quotes keep the shell from acting on semicolons and braces, so the commands must
  // not contain a single quote.
  return run("ip netns exec " + name_ + " nft '" + commands + "'");
}

bool network_namespace::drop(int first, int last) const {
  // Adding a table or chain that exists succeeds, so a second call appends another port range.
  return nft("add table " + drop_table + "; add chain " + drop_table +
             " input { type filter hook input priority 0; }; add rule " + drop_table + " input tcp dport " +
             std::to_string(first) + "-" + std::to_string(last) + " drop");
}

// Deleting the table removes the rules of every earlier drop() at once.
bool network_namespace::undrop() const { return nft("delete table " + drop_table); }

std::vector<std::string> network_namespace::exec_prefix() const {
  return {"/usr/sbin/ip", "netns", "exec", name_};
}

inside::inside(const network_namespace& ns)
    : home_(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)),
      target_(::open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC)) {
  entered_ = home_ >= 0 && target_ >= 0 && ::setns(target_, CLONE_NEWNET) == 0;
}

inside::~inside() {
  // setns moves only the calling thread, so the object must be destroyed on the thread that made
  // it.
  if (entered_) ::setns(home_, CLONE_NEWNET);
  ::close(home_);
  ::close(target_);
}

}  // namespace fieldpoll::test
