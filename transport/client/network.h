#pragma once

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace vuder {

/// The context of the process's one thread for TLS connections, started at first use. It runs no code of a host.
boost::asio::io_context& networkContext();
void runOnNetwork(std::function<void()> task);
bool isOnNetwork();

/// While one of these is held, a process that exits waits a moment for it: a call's report is often its last deed.
std::shared_ptr<void> delayExit();

}  // namespace vuder
