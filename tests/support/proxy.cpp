#include "support/proxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using Direction = Proxy::Direction;

/// A non-blocking socket on loopback.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    ~Socket() { ::close(fd_); }

    static std::shared_ptr<Socket> open(int type) {
        return tuned(::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    }
    std::shared_ptr<Socket> accept() const {
        return tuned(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    }

    int fd() const { return fd_; }
    bool bind(uint16_t port) const { return ::bind(fd_, Address(port).get(), sizeof(sockaddr_in)) == 0; }
    /// A refused connection shows when it is read.
    void connect(uint16_t port) const { (void)::connect(fd_, Address(port).get(), sizeof(sockaddr_in)); }

    uint16_t port() const {
        Address address(0);
        ::getsockname(fd_, address.get(), &address.size);
        return address.port();
    }

    void sendTo(uint16_t port, std::span<const uint8_t> bytes) const {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, Address(port).get(), sizeof(sockaddr_in));
    }

    /// A datagram and the port that it came from.
    std::optional<std::pair<Bytes, uint16_t>> receiveFrom() const {
        std::array<uint8_t, 2048> buffer;
        Address from(0);
        const ssize_t size = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, from.get(), &from.size);
        if (size < 0) return std::nullopt;
        return std::pair(Bytes(buffer.data(), buffer.data() + size), from.port());
    }

private:
    struct Address {
        explicit Address(uint16_t port) : in{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}} {}
        sockaddr* get() { return reinterpret_cast<sockaddr*>(&in); }
        uint16_t port() const { return ntohs(in.sin_port); }

        sockaddr_in in;
        socklen_t size = sizeof(sockaddr_in);
    };

    static std::shared_ptr<Socket> tuned(int fd) {
        if (fd < 0) return nullptr;
        const int on = 1;
        const int bufferBytes = 4 << 20;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        return std::make_shared<Socket>(fd);
    }

    const int fd_;
};

/// One direction of a TCP connection.
struct Pipe {
    struct Chunk {
        Clock::time_point due;
        Bytes bytes;  ///< Empty for the end of the stream.
    };

    void read(Clock::time_point due) {
        std::array<uint8_t, 16384> buffer;
        while (!ended) {
            const ssize_t size = ::recv(from->fd(), buffer.data(), buffer.size(), 0);
            if (size < 0 && errno == EAGAIN) return;
            ended = size <= 0;
            chunks.push_back({due, Bytes(buffer.data(), buffer.data() + std::max<ssize_t>(size, 0))});
        }
    }

    void write(Clock::time_point now) {
        for (; !chunks.empty() && chunks.front().due <= now; chunks.pop_front()) {
            Bytes& bytes = chunks.front().bytes;
            if (bytes.empty()) ::shutdown(to->fd(), SHUT_WR);
            while (!bytes.empty()) {
                const ssize_t sent = ::send(to->fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno == EAGAIN) return;
                bytes.erase(bytes.begin(), sent < 0 ? bytes.end() : bytes.begin() + sent);
            }
        }
    }

    Direction direction;
    std::shared_ptr<Socket> from;
    std::shared_ptr<Socket> to;
    std::deque<Chunk> chunks;
    bool ended = false;
};

}  // namespace

class Proxy::Impl {
public:
    Impl(uint16_t serverPort, uint32_t seed) : serverPort_(serverPort), shapers_{LinkShaper(seed), LinkShaper(~seed)} {
        do {
            listener_ = Socket::open(SOCK_STREAM);
            front_ = Socket::open(SOCK_DGRAM);
            if (!listener_ || !front_ || !listener_->bind(0)) throw std::runtime_error("the proxy has no port");
        } while (!front_->bind(listener_->port()));
        ::listen(listener_->fd(), SOMAXCONN);
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) await(forward());
        });
    }

    uint16_t port() const { return listener_->port(); }

    void set(const Conditions& up, const Conditions& down) {
        std::lock_guard lock(mutex_);
        conditions_ = {up, down};
    }

    void tap(Tap tap) {
        std::lock_guard lock(mutex_);
        tap_ = std::move(tap);
    }

    void inject(Direction direction, std::span<const uint8_t> datagram) {
        std::lock_guard lock(mutex_);
        send({direction, latestClient_, {datagram.begin(), datagram.end()}});
    }

private:
    struct Datagram {
        Direction direction;
        uint16_t client;
        Bytes bytes;
    };
    struct Wait {
        std::vector<pollfd> sockets;
        Clock::time_point until;
    };

    static void await(Wait wait) {
        const timespec timeout{0, std::max<long>((wait.until - Clock::now()) / 1ns, 0)};
        ::ppoll(wait.sockets.data(), wait.sockets.size(), &timeout, nullptr);
    }

    Wait forward() {
        std::lock_guard lock(mutex_);
        // Waking by the clock is how a change of conditions, or the end, is noticed.
        Wait wait{{{listener_->fd(), POLLIN}, {front_->fd(), POLLIN}}, Clock::now() + 10ms};
        forwardDatagrams(wait);
        forwardStreams(wait);
        return wait;
    }

    void forwardDatagrams(Wait& wait) {
        while (auto datagram = front_->receiveFrom()) {
            latestClient_ = datagram->second;
            if (!backs_.contains(latestClient_)) backs_[latestClient_] = Socket::open(SOCK_DGRAM);
            shape({Direction::Up, latestClient_, std::move(datagram->first)});
        }
        for (const auto& [client, back] : backs_) {
            while (auto datagram = back->receiveFrom()) shape({Direction::Down, client, std::move(datagram->first)});
            wait.sockets.push_back({back->fd(), POLLIN});
        }
        while (!underWay_.empty() && underWay_.begin()->first <= Clock::now())
            send(underWay_.extract(underWay_.begin()).mapped());
        if (!underWay_.empty()) wait.until = std::min(wait.until, underWay_.begin()->first);
    }

    void shape(Datagram datagram) {
        if (tap_) tap_(datagram.direction, datagram.bytes);
        const auto side = static_cast<size_t>(datagram.direction);
        if (const auto due = shapers_[side].pass(conditions_[side], datagram.bytes.size(), Clock::now()))
            underWay_.emplace(*due, std::move(datagram));
    }

    void send(const Datagram& datagram) {
        if (datagram.direction == Direction::Up)
            backs_.at(datagram.client)->sendTo(serverPort_, datagram.bytes);
        else
            front_->sendTo(datagram.client, datagram.bytes);
    }

    void forwardStreams(Wait& wait) {
        while (const auto client = listener_->accept()) {
            const auto server = Socket::open(SOCK_STREAM);
            server->connect(serverPort_);
            pipes_.push_back({Direction::Up, client, server});
            pipes_.push_back({Direction::Down, server, client});
        }
        for (Pipe& pipe : pipes_) {
            const Conditions& conditions = conditions_[static_cast<size_t>(pipe.direction)];
            if (conditions.blackout) continue;
            pipe.read(Clock::now() + conditions.delay);
            pipe.write(Clock::now());
            if (!pipe.ended) wait.sockets.push_back({pipe.from->fd(), POLLIN});
            if (!pipe.chunks.empty())
                wait.until = std::min(wait.until, std::max(pipe.chunks.front().due, Clock::now() + 1ms));
        }
        pipes_.remove_if([](const Pipe& pipe) { return pipe.ended && pipe.chunks.empty(); });
    }

    const uint16_t serverPort_;
    std::shared_ptr<Socket> listener_;
    std::shared_ptr<Socket> front_;

    std::mutex mutex_;
    std::array<Conditions, 2> conditions_;
    std::array<LinkShaper, 2> shapers_;
    Tap tap_;
    std::map<uint16_t, std::shared_ptr<Socket>> backs_;  ///< Towards the server, by the client's port.
    uint16_t latestClient_ = 0;
    std::multimap<Clock::time_point, Datagram> underWay_;
    std::list<Pipe> pipes_;

    std::jthread thread_;
};

Proxy::Proxy(uint16_t serverPort, uint32_t seed) : impl_(std::make_unique<Impl>(serverPort, seed)) {}

Proxy::~Proxy() = default;

uint16_t Proxy::port() const {
    return impl_->port();
}

Profile Proxy::route(Profile profile) const {
    auto json = nlohmann::json::parse(profile.text);
    json["server"] = "127.0.0.1:" + std::to_string(port());
    profile.text = json.dump();
    return profile;
}

void Proxy::set(const Conditions& up, const Conditions& down) {
    impl_->set(up, down);
}

void Proxy::tap(Tap tap) {
    impl_->tap(std::move(tap));
}

void Proxy::inject(Direction direction, std::span<const uint8_t> datagram) {
    impl_->inject(direction, datagram);
}

}  // namespace support
