/*
 * Starts a program with its output redirected to temporary files, then polls, kills and reaps it.
 * The constructor forks and executes; wait_for, running and stop share status_, which is filled
 * once when the child is reaped and answers later calls. run_to_end strings these steps together
 * for a single command, and wait_until is the polling loop for other conditions.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/loopback.h"

namespace fieldpoll::test {
namespace {

std::string temp_path(const char* tag) {
  std::string templ = std::string("/tmp/fieldpoll-test-") + tag + "-XXXXXX";
  // mkstemp writes the chosen name into templ and creates the file, so the name stays reserved
  // after the descriptor is closed.
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return templ;
}

exit_status decode(int raw) {
  exit_status s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

child_process::child_process(const std::vector<std::string>& argv) : child_process(argv, options{}) {}

child_process::child_process(const std::vector<std::string>& argv, const options& opts)
    : out_path_(temp_path("out")), err_path_(temp_path("err")) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Taken before the fork so that the child can tell whether its parent died before prctl took
  // effect; no death signal is sent for a parent already gone.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A test killed by its time limit must not leave servers running behind it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(125);
    // Only async-signal-safe calls from here on, apart from setenv/chdir before exec.
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_TRUNC);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(opts.stdout_fd >= 0 ? opts.stdout_fd : out, 1);
    ::dup2(opts.stderr_fd >= 0 ? opts.stderr_fd : err, 2);
    ::close(out);
    ::close(err);
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    // Closing comes after the redirections, so it wins over stdout_fd and the file.
    if (opts.close_stdout) ::close(1);
    if (opts.close_stderr) ::close(2);
    ::signal(SIGPIPE, SIG_DFL);
    for (const auto& e : opts.env) {
      const auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), eq == std::string::npos ? "" : e.substr(eq + 1).c_str(), 1);
    }
    // The directory changes before execv, so a relative argv[0] containing a slash is resolved
    // from cwd. Exit code 126 marks a failed chdir, 127 a failed execv.
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
}

child_process::~child_process() {
  if (!status_) stop();
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

std::string child_process::stdout_text() const { return read_file(out_path_); }
std::string child_process::stderr_text() const { return read_file(err_path_); }

std::optional<exit_status> child_process::wait_for(std::chrono::milliseconds limit) {
  // A reaped pid must not be waited for again, as the system may reuse it.
  if (status_) return status_;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = decode(raw);
      return status_;
    }
    // Tested after waitpid, so a limit of 0 still makes one check, which is what running relies
    // on.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool child_process::running() { return !wait_for(std::chrono::milliseconds(0)).has_value(); }

exit_status child_process::stop(int sig) {
  if (status_) return *status_;
  ::kill(pid_, sig);
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  status_ = decode(raw);
  return *status_;
}

run_result run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                      const child_process::options& opts) {
  child_process child(argv, opts);
  run_result r;
  const auto status = child.wait_for(limit);
  // A child killed at the limit is reported with exited false and signal 9.
  r.status = status ? *status : child.stop();
  r.out = child.stdout_text();
  r.err = child.stderr_text();
  return r;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int free_tcp_port() {
  const loopback_listener l = listen_on_loopback(1);
  // Closing frees the port for the caller, but another process may take it first.
  if (l.Fd >= 0) ::close(l.Fd);
  return l.Port;
}

}  // namespace fieldpoll::test
