#pragma once

#include <functional>
#include <utility>

#include "script.h"
#include "wire/channel.h"

namespace fuzz {

/// A connection whose far end is the fuzzer.
class FakeChannel : public wire::Channel {
public:
    /// Sees what the code under test sends.
    std::function<void(const wire::Message&)> onSent = [](const wire::Message&) {};

    void receive(ByteSpan bytes) {
        if (closing_) return;
        auto message = bytes.size() <= limit_ ? wire::decode(bytes) : std::nullopt;
        if (!message) return abort("malformed message");
        handlers_.onMessage(std::move(*message));
    }
    void receive(const wire::Message& message) {
        if (const auto encoded = wire::encode(message)) receive(encoded->span());
    }
    /// Reports a close that has been asked for, which a channel never does from inside one of its own operations.
    void settle() {
        if (closing_ && handlers_.onClosed) std::exchange(handlers_, {}).onClosed("closed");
    }

    void start(Handlers handlers) override { handlers_ = std::move(handlers); }
    void limitMessageSize(size_t bytes) override { limit_ = bytes; }
    void send(shared_const_buffer encoded) override {
        const auto message = wire::decode(encoded.span());
        require(message.has_value(), "nothing is sent that would make its receiver disconnect");
        if (!closing_) onSent(*message);
    }
    void closeAfterSending() override { closing_ = true; }
    void abort(const std::string&) override { closing_ = true; }

private:
    Handlers handlers_;
    size_t limit_ = wire::kMaxMessageSize;
    bool closing_ = false;
};

}  // namespace fuzz
