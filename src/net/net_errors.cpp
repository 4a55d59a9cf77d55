/*
 * Composes network error texts in layers: errno_text names the error number, syscall_cause puts
 * the system call before it, and op_error puts the operation and addresses before any cause. The
 * functions only format their arguments and never read errno themselves, so the caller must
 * capture it before another call changes it.
 */
#include "net/net_errors.h"

#include <cerrno>

namespace fieldpoll::net {

namespace {

struct errno_entry {
  // Number is the lookup key. The entry does not own Text, which points to a string literal and so
  // stays valid for the whole run.
  int Number;
  const char* Text;
};

// The errors a socket, connect, read or write can report, with the texts the
// collector's log shows for them.
constexpr errno_entry errno_texts[] = {
    {EPERM, "operation not permitted"},
    {ENOENT, "no such file or directory"},
    {EINTR, "interrupted system call"},
    {EIO, "input/output error"},
    {EBADF, "bad file descriptor"},
    {EAGAIN, "resource temporarily unavailable"},
    {ENOMEM, "cannot allocate memory"},
    {EACCES, "permission denied"},
    {EFAULT, "bad address"},
    {EINVAL, "invalid argument"},
    {ENFILE, "too many open files in system"},
    {EMFILE, "too many open files"},
    {EPIPE, "broken pipe"},
    {ENOTSOCK, "socket operation on non-socket"},
    {EDESTADDRREQ, "destination address required"},
    {EMSGSIZE, "message too long"},
    {EPROTOTYPE, "protocol wrong type for socket"},
    {ENOPROTOOPT, "protocol not available"},
    {EPROTONOSUPPORT, "protocol not supported"},
    {EOPNOTSUPP, "operation not supported"},
    {EAFNOSUPPORT, "address family not supported by protocol"},
    {EADDRINUSE, "address already in use"},
    {EADDRNOTAVAIL, "cannot assign requested address"},
    {ENETDOWN, "network is down"},
    {ENETUNREACH, "network is unreachable"},
    {ENETRESET, "network dropped connection on reset"},
    {ECONNABORTED, "software caused connection abort"},
    {ECONNRESET, "connection reset by peer"},
    {ENOBUFS, "no buffer space available"},
    {EISCONN, "transport endpoint is already connected"},
    {ENOTCONN, "transport endpoint is not connected"},
    {ESHUTDOWN, "cannot send after transport endpoint shutdown"},
    {ETIMEDOUT, "connection timed out"},
    {ECONNREFUSED, "connection refused"},
    {EHOSTDOWN, "host is down"},
    {EHOSTUNREACH, "no route to host"},
    {EALREADY, "operation already in progress"},
    {EINPROGRESS, "operation now in progress"},
    {EPROTO, "protocol error"},
};

}  // namespace

std::string errno_text(int err) {
  // The first match wins, so error names that share a number on the platform, as EAGAIN and
  // EWOULDBLOCK do on Linux, need one entry only.
  for (const auto& entry : errno_texts) {
    if (entry.Number == err) return entry.Text;
  }
  // Unlisted numbers still give a distinguishable text: 28 becomes "errno 28".
  return "errno " + std::to_string(err);
}

std::string syscall_cause(std::string_view syscall, int err) {
  std::string text(syscall);
  text += ": ";
  text += errno_text(err);
  return text;
}

std::string op_error(std::string_view op, std::string_view addresses, std::string_view cause) {
  std::string text(op);
  text += " tcp";
  // The space belongs to the addresses, so leaving them out yields "dial tcp: ..." with no gap
  // before the colon.
  if (!addresses.empty()) {
    text += ' ';
    text += addresses;
  }
  text += ": ";
  text += cause;
  return text;
}

}  // namespace fieldpoll::net
