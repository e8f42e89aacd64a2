#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::test {

// A TCP proxy on 127.0.0.1 in front of a real server, that can be told to
// behave like a server that stops answering: accepted connections that are
// never served (a cancel request or a connect that hangs), or connections
// whose traffic stops in both directions (a dead link). Without a target it
// is a listener that accepts and never replies.
class TStallingProxy {
public:
    // targetPort 0: no server behind it.
    explicit TStallingProxy(int targetPort = 0);
    ~TStallingProxy();
    TStallingProxy(const TStallingProxy&) = delete;
    TStallingProxy& operator=(const TStallingProxy&) = delete;

    int Port() const { return port_; }
    // Connections accepted from now on are held open and never served.
    void IgnoreNewConnections(bool value) { ignoreNew_ = value; }
    // Connections accepted from now on are served only after this delay.
    void DelayNewConnections(int ms) { delayMs_ = ms; }
    // Traffic of the connections being served stops (and resumes).
    void Freeze(bool value) { frozen_ = value; }
    // Connections accepted so far, served or not.
    int Accepted() const { return accepted_; }

private:
    void Loop();

    int listener_ = -1;
    int port_ = 0;
    int targetPort_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> ignoreNew_{false};
    std::atomic<int> delayMs_{0};
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

} // namespace tessaly::test
