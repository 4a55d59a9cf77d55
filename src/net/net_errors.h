// The texts and kinds of network errors: system error texts and the composed form of an
// operation's error ("read tcp L->R: read: connection reset by peer").
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace fieldpoll::net {

// The lower-case text of a system error number ("connection reset by peer").
// The reconnect decision searches these texts case-sensitively, so they must not
// come from strerror, whose texts are capitalised.
std::string errno_text(int err);

// What a system error number means for a connection (reset, refused, unreachable, a
// time-out, ...): the one place that decides it, so that callers never look at errno.
error_kind errno_kind(int err);

// "<syscall>: <errno text>", the cause part of an operation error.
std::string syscall_cause(std::string_view syscall, int err);
// The same text as an error of the errno's kind.
error syscall_error(std::string_view syscall, int err);

// "<op> tcp <addresses>: <cause>", or "<op> tcp: <cause>" when `addresses` is empty.
std::string op_error(std::string_view op, std::string_view addresses, std::string_view cause);
// The same, wrapped around an error whose kind and code it keeps.
error op_failure(std::string_view op, std::string_view addresses, const error& cause);

}  // namespace fieldpoll::net
