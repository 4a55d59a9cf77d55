// A network namespace made for one test, so that firewall rules (nftables) can black-hole
// ports without touching the machine's own rules. Needs root, ip and nft.
#pragma once

#include <string>
#include <vector>

namespace fieldpoll::test {

// Why this machine cannot run namespace tests ("" when it can): not root, or no ip/nft.
std::string network_namespace_unavailable();

// A network namespace with its loopback up; deleted (with its rules) on destruction.
class network_namespace {
 public:
  network_namespace();
  ~network_namespace();
  network_namespace(const network_namespace&) = delete;
  network_namespace& operator=(const network_namespace&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  // Runs nft inside the namespace with `commands` as one argument.
  bool nft(const std::string& commands) const;
  // Every packet to the TCP ports from `first` to `last` dropped, until undrop().
  bool drop(int first, int last) const;
  bool undrop() const;
  // The words that run a program inside the namespace: ip netns exec NAME.
  std::vector<std::string> exec_prefix() const;

 private:
  std::string name_;
  bool made_ = false;
};

// While alive, sockets made by this thread belong to the namespace.
class inside {
 public:
  explicit inside(const network_namespace& ns);
  ~inside();
  inside(const inside&) = delete;
  inside& operator=(const inside&) = delete;
  bool entered() const { return entered_; }

 private:
  int home_;
  int target_;
  bool entered_ = false;
};

}  // namespace fieldpoll::test
