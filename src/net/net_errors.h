// The texts of network errors: system error texts and the composed form of an
// operation's error ("read tcp L->R: read: connection reset by peer").
#pragma once

#include <string>
#include <string_view>

namespace fieldpoll::net {

// The lower-case text of a system error number ("connection reset by peer").
// The reconnect decision searches these texts case-sensitively, so they must not
// come from strerror, whose texts are capitalised.
std::string errno_text(int err);

// "<syscall>: <errno text>", the cause part of an operation error.
std::string syscall_cause(std::string_view syscall, int err);

// "<op> tcp <addresses>: <cause>", or "<op> tcp: <cause>" when `addresses` is empty.
std::string op_error(std::string_view op, std::string_view addresses, std::string_view cause);

}  // namespace fieldpoll::net
