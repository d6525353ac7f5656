#pragma once

// Whether a request head, once read, may be served at all: HTTP/1.1 refuses a request whose host
// is missing or given twice, and one whose body length its Transfer-Encoding leaves in doubt.
// Decided on the head alone, before any byte of the body is read.

#include <span>
#include <string_view>
#include <utility>

namespace omba::http {

// A field line of the head: its name and its value, as sent.
using HeadField = std::pair<std::string_view, std::string_view>;

// False for a head that must get 400 and the connection's close:
// - an HTTP/1.1 request (`version` 11) without a Host field, or any request with two or more, or
//   with one whose value is not a host and port (a blank, a slash or an "@" in it);
// - a Transfer-Encoding, all its field lines taken as one list, whose last coding is not
//   "chunked", that names "chunked" twice, or that holds anything but plain codings (a coding
//   with parameters, say), and any Transfer-Encoding at all in an HTTP/1.0 request (`version` 10).
// Names and codings compare without case; the list's empty elements and the whitespace around its
// commas count for nothing.
bool HeadAcceptable(unsigned version, std::span<const HeadField> fields);

}  // namespace omba::http
