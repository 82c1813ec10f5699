#pragma once

#include <ravor/utils/lmabstractmetrix.h>
#include <vuder/guarded.h>

#include <array>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <mutex>
#include <string>

/// The per-second costs of one video encoder or decoder, measured on that codec's own executor.
class LMCodecCostTimeMetrix : public MetrixSameTickBase {
public:
    using Timer = std::shared_ptr<boost::asio::steady_timer>;
    using TimerCreator = std::function<Timer()>;

    /// Ticks run on `strand`, which must outlive the group, or on the timer's executor when it is null.
    /// A creator that gives no timer stops the group.
    LMCodecCostTimeMetrix(TimerCreator timerCreator, boost::asio::io_context::strand* strand);

    /// Also cancels the pending tick: the group stays silent until `stop` and `start`.
    void reset() override;
    void measure(int64_t now) override;
    void schedule(int64_t delayMs, Task task) override;
    virtual void resetWindow();

    CostTimeMetrix send{this};
    CostTimeMetrix recv{this};
    CostTimeMetrix conv{this};
    CostTimeMetrix copy{this};
    CostTimeMetrix callback{this};
    CostTimeMetrix total{this};
    CostTimeMetrix create{this};

    /// The owner's text about the last interval's costs.
    QRVGuarded<std::string> detail;

private:
    std::array<CostTimeMetrix*, 7> stages() { return {&send, &recv, &conv, &copy, &callback, &total, &create}; }

    // Declared before the timer, since the creator may be what keeps the timer's context alive.
    const TimerCreator timerCreator;
    boost::asio::io_context::strand* const strand;
    std::mutex timerMutex;
    Timer timer;
};
