// Runs a program of the build as a child process for process-level tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fieldpoll::test {

struct exit_status {
  bool exited = false;  // true: `code` is the exit status; false: `signal` ended it
  int code = -1;
  int signal = 0;
};

// A child whose standard output and error go to files of its own, so that a test can
// read them at any time without pipes filling up. Killed and reaped on destruction.
class child_process {
 public:
  struct options {
    std::vector<std::string> env;  // "NAME=value" entries added to the parent's environment
    std::string cwd;               // empty: the test's working directory
    bool close_stdout = false;     // start with standard output closed
    bool close_stderr = false;
    int stdout_fd = -1;            // >= 0: this descriptor becomes standard output (e.g. a pipe)
    int stderr_fd = -1;            // likewise for standard error
  };

  explicit child_process(const std::vector<std::string>& argv);
  child_process(const std::vector<std::string>& argv, const options& opts);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  pid_t pid() const { return pid_; }
  std::string stdout_text() const;
  std::string stderr_text() const;

  // Waits up to `limit` for the child to end.
  std::optional<exit_status> wait_for(std::chrono::milliseconds limit);
  // Sends `sig` and reaps the child.
  exit_status stop(int sig = 9);
  bool running();

 private:
  pid_t pid_ = -1;
  std::optional<exit_status> status_;
  std::string out_path_;
  std::string err_path_;
};

// Runs argv to its end (killed after `limit`) and returns its status and output.
struct run_result {
  exit_status status;
  std::string out;
  std::string err;
};
run_result run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                      const child_process::options& opts = {});

// Polls `done` every 10 ms until it holds or `limit` passes; returns its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Processor time (user and system) process `pid` has used so far.
std::chrono::milliseconds processor_time(pid_t pid);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_tcp_port();

std::string read_file(const std::string& path);

}  // namespace fieldpoll::test
