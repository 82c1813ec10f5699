#pragma once

// A host application that a test steers over standard input and output, one JSON object to a line:
//
//     test:  {"op": "callOneOne", "args": [42, 1]}
//     party: {"reply": null}, or {"error": "what was thrown"}
//     party: {"event": "onCallConnected", "args": [7]}, whenever it happens
//
// The standard output carries nothing else: what the SDK and its libraries print goes to the standard error. Commands
// run on the main queue, in order. Each source file of this folder adds those of its topic with a `Commands` table.

#include <ravor/ravor.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace party {

using Json = nlohmann::json;

/// Both throw once the facade has been destroyed.
RAVor& kit();
QRVCallManagerProtocol& calls();

/// The transport object for a new facade, with a signal service that a test can tamper with.
std::shared_ptr<QRVVuder> makeTransport();

/// Prints an event. Any thread may call it. Count what happens many times a second instead: a test reads one party at
/// a time, and a full pipe would stall the others.
void emit(const std::string& event, Json args = Json::array());

/// A completion that emits its result as `event`.
inline std::function<void(int)> emitting(std::string event) {
    return [event = std::move(event)](int result) { emit(event, {result}); };
}

/// Makes a command of a function, a lambda, or a member function of `RAVor` or `QRVCallManagerProtocol`. Arguments and
/// result are converted from and to JSON.
class Command {
public:
    template <typename Callable>
    Command(std::string name, Callable callable) : name(std::move(name)), run(adapt(bound(callable))) {}

    std::string name;
    std::function<Json(const Json& args)> run;

private:
    template <typename Callable>
    static auto bound(Callable callable) {
        return std::function(callable);
    }
    template <typename Result, typename... Args>
    static auto bound(Result (RAVor::*member)(Args...)) {
        return std::function([member](Args... args) { return (kit().*member)(args...); });
    }
    template <typename Result, typename... Args>
    static auto bound(Result (QRVCallManagerProtocol::*member)(Args...)) {
        return std::function([member](Args... args) { return (calls().*member)(args...); });
    }

    template <typename Result, typename... Args>
    static std::function<Json(const Json&)> adapt(std::function<Result(Args...)> function) {
        return [function](const Json& args) { return invoke(function, args, std::index_sequence_for<Args...>()); };
    }

    template <typename Result, typename... Args, size_t... Index>
    static Json invoke(const std::function<Result(Args...)>& function, [[maybe_unused]] const Json& args,
                       std::index_sequence<Index...>) {
        if constexpr (std::is_void_v<Result>) {
            function(args.at(Index).template get<std::decay_t<Args>>()...);
            return nullptr;
        } else {
            return function(args.at(Index).template get<std::decay_t<Args>>()...);
        }
    }
};

/// Define one at namespace scope to add its commands.
struct Commands {
    Commands(std::initializer_list<Command> commands);
};

/// Define one at namespace scope to have the delegate added to the call manager.
struct Listener {
    explicit Listener(std::shared_ptr<QRVCallManagerDelegate> delegate);
};

}  // namespace party
