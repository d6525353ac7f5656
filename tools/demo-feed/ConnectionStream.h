#pragma once

// The HTTP library's view of a connection whose request head the gate has already received: reads
// come from those bytes first, then from the socket, but never past the connection's deadline.

#include "Connection.h"

#include <httplib.h>

#include <string>

namespace omba::demo {

class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& connection, Clock::duration writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

    // The bytes received but not read by the parser: the start of a pipelined next request.
    std::string Leftover() const;

private:
    bool WaitFor(short events, Clock::time_point until) const;

    Connection& connection_;
    std::size_t position_ = 0;
    const Clock::duration writeTimeout_;
};

}  // namespace omba::demo
