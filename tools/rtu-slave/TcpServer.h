#pragma once
// The slave as a serial device server in "TCP server" mode shows it: raw RTU over TCP, the frame
// bytes and nothing else. One client at a time; a new one takes the place of the one before, as
// device servers do, so that a client that lost its connection gets back in.

#include <atomic>
#include <string>
#include <thread>

class TcpServer {
public:
    // Listens on `address` ("HOST:PORT", "[v6]:PORT"; port 0 takes a free one) and relays each
    // client to the terminal at `terminal`. Throws std::runtime_error when it cannot.
    TcpServer(const std::string& address, const std::string& terminal);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // "tcp://HOST:PORT" with the port in use, as a Ports entry names it.
    const std::string& Url() const { return url_; }

private:
    void Serve();

    int listener_ = -1, line_ = -1, stop_ = -1;
    std::string url_;
    std::thread thread_;
};

// Splits "HOST:PORT" or "[v6]:PORT"; false when it is neither.
bool SplitHostPort(const std::string& address, std::string& host, std::string& port);
