#include "support/StallingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace tessaly::test {

namespace {

int ConnectLocal(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TStallingProxy::TStallingProxy(int targetPort) : targetPort_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe(wake_) != 0)
        wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Loop(); });
}

TStallingProxy::~TStallingProxy() {
    stop_ = true;
    if (wake_[1] >= 0 && ::write(wake_[1], "x", 1) < 0) {
        // The loop still looks at stop_ every tenth of a second.
    }
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TStallingProxy::Loop() {
    std::vector<std::pair<int, int>> pairs; // client, server
    std::vector<int> held;                  // accepted, never served
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<int, Clock::time_point>> waiting; // accepted, served later
    while (!stop_) {
        std::vector<pollfd> fds = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (!frozen_)
            for (const auto& [client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
        for (std::size_t k = waiting.size(); k-- > 0;) {
            if (waiting[k].second <= Clock::now()) {
                const int server = ConnectLocal(targetPort_);
                if (server >= 0)
                    pairs.emplace_back(waiting[k].first, server);
                else
                    held.push_back(waiting[k].first);
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        if (::poll(fds.data(), fds.size(), waiting.empty() ? 100 : 10) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++accepted_;
                if (delayMs_ > 0 && !ignoreNew_ && targetPort_ != 0) {
                    waiting.emplace_back(client,
                                         Clock::now() + std::chrono::milliseconds(delayMs_));
                } else {
                    const int server =
                        ignoreNew_ || targetPort_ == 0 ? -1 : ConnectLocal(targetPort_);
                    if (server >= 0)
                        pairs.emplace_back(client, server);
                    else
                        held.push_back(client);
                }
            }
        }
        std::vector<bool> closed(pairs.size(), false);
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const std::size_t pair = (i - 2) / 2;
            const bool fromClient = (i - 2) % 2 == 0;
            const int from = fromClient ? pairs[pair].first : pairs[pair].second;
            const int to = fromClient ? pairs[pair].second : pairs[pair].first;
            char buffer[16384];
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n <= 0) {
                closed[pair] = true;
                continue;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
                if (w <= 0)
                    break;
                done += w;
            }
        }
        for (std::size_t k = closed.size(); k-- > 0;) {
            if (closed[k]) {
                ::close(pairs[k].first);
                ::close(pairs[k].second);
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
    }
    for (const auto& [client, server] : pairs) {
        ::close(client);
        ::close(server);
    }
    for (const int fd : held)
        ::close(fd);
    for (const auto& [fd, due] : waiting)
        ::close(fd);
}

} // namespace tessaly::test
