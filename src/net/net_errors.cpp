/*
 * Turns a system error number into a text and a kind, both taken from one table row so that they
 * cannot disagree. An error is built in layers: syscall_error names the failed call and sets the
 * kind, then op_failure puts the operation and its addresses in front while carrying that kind
 * along. Each layer only adds text before the cause, so the system's own wording stays at the end.
 */
#include "net/net_errors.h"

#include <cerrno>

namespace fieldpoll::net {

namespace {

// One row of the table: the number looked up, and the text and kind returned for it.
struct errno_entry {
  int Number;
  // Points to a string literal, so a row owns nothing and the text stays valid for the whole run.
  const char* Text;
  error_kind Kind;
};

// The errors a socket, connect, read or write can report, with the texts the
// collector's log shows for them and what each means for the connection. EAGAIN is the
// socket timeout's report and ETIMEDOUT a retransmission or keep-alive giving up: both are
// time-outs. A connection the network or the system tore down is as gone as a reset one.
constexpr errno_entry errno_texts[] = {
    {EPERM, "operation not permitted", error_kind::other},
    {ENOENT, "no such file or directory", error_kind::other},
    {EINTR, "interrupted system call", error_kind::other},
    {EIO, "input/output error", error_kind::other},
    {EBADF, "bad file descriptor", error_kind::other},
    {EAGAIN, "resource temporarily unavailable", error_kind::timed_out},
    {ENOMEM, "cannot allocate memory", error_kind::other},
    {EACCES, "permission denied", error_kind::other},
    {EFAULT, "bad address", error_kind::other},
    {EINVAL, "invalid argument", error_kind::other},
    {ENFILE, "too many open files in system", error_kind::other},
    {EMFILE, "too many open files", error_kind::other},
    {EPIPE, "broken pipe", error_kind::broken_pipe},
    {ENOTSOCK, "socket operation on non-socket", error_kind::other},
    {EDESTADDRREQ, "destination address required", error_kind::other},
    {EMSGSIZE, "message too long", error_kind::other},
    {EPROTOTYPE, "protocol wrong type for socket", error_kind::other},
    {ENOPROTOOPT, "protocol not available", error_kind::other},
    {EPROTONOSUPPORT, "protocol not supported", error_kind::other},
    {EOPNOTSUPP, "operation not supported", error_kind::other},
    {EAFNOSUPPORT, "address family not supported by protocol", error_kind::other},
    {EADDRINUSE, "address already in use", error_kind::other},
    {EADDRNOTAVAIL, "cannot assign requested address", error_kind::unreachable},
    {ENETDOWN, "network is down", error_kind::unreachable},
    {ENETUNREACH, "network is unreachable", error_kind::unreachable},
    {ENETRESET, "network dropped connection on reset", error_kind::reset},
    {ECONNABORTED, "software caused connection abort", error_kind::reset},
    {ECONNRESET, "connection reset by peer", error_kind::reset},
    {ENOBUFS, "no buffer space available", error_kind::other},
    {EISCONN, "transport endpoint is already connected", error_kind::other},
    {ENOTCONN, "transport endpoint is not connected", error_kind::other},
    {ESHUTDOWN, "cannot send after transport endpoint shutdown", error_kind::other},
    {ETIMEDOUT, "connection timed out", error_kind::timed_out},
    {ECONNREFUSED, "connection refused", error_kind::refused},
    {EHOSTDOWN, "host is down", error_kind::unreachable},
    {EHOSTUNREACH, "no route to host", error_kind::unreachable},
    {EALREADY, "operation already in progress", error_kind::other},
    {EINPROGRESS, "operation now in progress", error_kind::other},
    {EPROTO, "protocol error", error_kind::other},
};

// A linear scan in which the first row with the number wins, so a second row for the same number
// would have no effect. The pointer leads into the constant table and is never to be freed; it is
// null for a number without a row, which both callers check.
const errno_entry* find_errno(int err) {
  for (const auto& entry : errno_texts) {
    if (entry.Number == err) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string errno_text(int err) {
  const errno_entry* entry = find_errno(err);
  // An unlisted number stays visible in the log: 9999 reads "errno 9999".
  return entry != nullptr ? entry->Text : "errno " + std::to_string(err);
}

// A number without a row counts as other, the same kind as many listed errors, so this kind does
// not tell whether the number was known. A new number that should count as a reset or a time-out
// needs its own row.
error_kind errno_kind(int err) {
  const errno_entry* entry = find_errno(err);
  return entry != nullptr ? entry->Kind : error_kind::other;
}

// Uses the same number for text and kind: "connect" with ECONNREFUSED gives "connect: connection
// refused" of kind refused. The caller passes errno in, so it has to save the value before another
// call can change it.
error syscall_error(std::string_view syscall, int err) { return error(syscall_cause(syscall, err), errno_kind(err)); }

std::string syscall_cause(std::string_view syscall, int err) {
  std::string text(syscall);
  text += ": ";
  text += errno_text(err);
  return text;
}

// Expects the addresses already formatted, and leaves out their space too when there are none:
// "dial" with the cause "i/o timeout" gives "dial tcp: i/o timeout".
std::string op_error(std::string_view op, std::string_view addresses, std::string_view cause) {
  std::string text(op);
  text += " tcp";
  if (!addresses.empty()) {
    text += ' ';
    text += addresses;
  }
  text += ": ";
  text += cause;
  return text;
}

// Kind and code are passed on explicitly because op_error returns only a string; without them, a
// caller of the wrapped error could no longer tell a refused connection from a reset one except by
// its text.
error op_failure(std::string_view op, std::string_view addresses, const error& cause) {
  return error(op_error(op, addresses, cause.text()), cause.kind(), cause.code());
}

}  // namespace fieldpoll::net
