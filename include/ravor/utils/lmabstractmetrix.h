#pragma once

#include <ravor/export.h>
#include <vuder/accumulator.h>
#include <vuder/clock.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

/// A group of metric items that are all measured at the same tick. The first value added to any of them starts the
/// ticking. Always owned by a shared pointer; a pending tick holds it weakly.
class RAVOR_API MetrixSameTickBase : public std::enable_shared_from_this<MetrixSameTickBase> {
public:
    using Task = std::function<void()>;

    explicit MetrixSameTickBase(int64_t intervalMs) : intervalMs(intervalMs) {}

    /// Ends the ticking; the pending tick finds that and does nothing.
    virtual void stop();
    virtual void reset() = 0;
    virtual ~MetrixSameTickBase() = default;
    /// Measures every item of the group.
    virtual void measure(int64_t now) = 0;
    /// Runs `task` once after the delay. The tasks of one group must not overlap.
    virtual void schedule(int64_t delayMs, Task task) = 0;

    /// Lets the next value start the ticking again.
    void start();
    bool isStopped() const { return stopped; }
    /// When the current interval began.
    int64_t lastTick() const { return lastTickMs; }

    /// Called by the items, from any thread.
    void onValueAdd();
    /// One tick: measures, calls `measureCallback` and schedules the next.
    void measureTask();

    /// Called after each measurement, on the tick's thread. Assign it before the first value is added.
    std::function<void(MetrixSameTickBase*)> measureCallback;

private:
    void scheduleTick(uint32_t ofRun);

    std::atomic<int64_t> firstTick{0};
    std::atomic<int64_t> lastTickMs{0};
    const int64_t intervalMs;
    std::atomic<bool> stopped{false};
    /// Counts the stops, so that a tick left over from before one does not run beside its successor.
    std::atomic<uint32_t> run{0};
};

/// Sums the values added between two ticks of its group and turns the sum into one measured value.
template <typename T>
class MetrixItem {
public:
    explicit MetrixItem(MetrixSameTickBase* owner) : owner(owner) {}

    virtual T calculate(int64_t sum, int64_t elapsedMs) const = 0;
    virtual void measure(int64_t now) { measureInterval(now); }
    virtual void reset() {
        lastValue = 0;
        value = 0;
        active = false;
    }
    virtual ~MetrixItem() = default;

    void addValue(T v) {
        active = true;
        value += v;
        owner->onValueAdd();
    }
    bool isActive() const { return active; }
    /// What has been added since the last measurement.
    T pendingSum() const { return value; }

    /// The result of the latest measurement.
    std::atomic<T> lastValue{0};

protected:
    /// False when there was nothing to measure, or no time to measure it over.
    bool measureInterval(int64_t now) {
        const int64_t elapsed = now - owner->lastTick();
        if (!active || elapsed <= 0) return false;
        lastValue = calculate(value.exchange(0), elapsed);
        return true;
    }

    std::atomic<bool> active{false};

private:
    std::atomic<T> value{0};
    MetrixSameTickBase* const owner;
};

/// An item that also keeps each measured value.
template <typename T, int = 0>
class MetrixItemWithHistroy : public MetrixItem<T> {
public:
    using MetrixItem<T>::MetrixItem;

    void measure(int64_t now) override {
        if (this->measureInterval(now)) history.add(this->lastValue);
    }

    virtual void clearHistory() { history.clear(); }
    virtual int historyCount() const { return history.count(); }
    virtual int historyMin() const { return history.min(); }
    virtual int historyMax() const { return history.max(); }
    virtual double historyAverage() const { return history.avg(); }
    virtual double historyMedian() const { return history.median(); }
    virtual double historyMinDouble() const { return history.min_double(); }
    virtual double historyMaxDouble() const { return history.max_double(); }
    virtual double historyDeviation() const { return history.deviation(); }

    LMMetrixItemHistoryAccumulator history{true, false};
};

/// Bytes as bits per second.
class BitRateMetrix : public MetrixItemWithHistroy<int, 0> {
public:
    using MetrixItemWithHistroy::MetrixItemWithHistroy;
    int calculate(int64_t sum, int64_t elapsedMs) const override { return static_cast<int>(sum * 8000 / elapsedMs); }
};

/// The bit rate of an audio session.
class AUdioBitRateMetrix : public BitRateMetrix {
public:
    using BitRateMetrix::BitRateMetrix;
};

/// Frames as frames per second.
class FrameRateMetrix : public MetrixItemWithHistroy<int, 0> {
public:
    using MetrixItemWithHistroy::MetrixItemWithHistroy;
    int calculate(int64_t sum, int64_t elapsedMs) const override { return static_cast<int>(sum * 1000 / elapsedMs); }
};

/// Milliseconds spent in one processing stage. Its histories hold the single costs, not the sums of the intervals.
class CostTimeMetrix : public MetrixItemWithHistroy<int, 0> {
public:
    using MetrixItemWithHistroy::MetrixItemWithHistroy;

    int calculate(int64_t sum, int64_t /*elapsedMs*/) const override { return static_cast<int>(sum); }
    void measure(int64_t now) override { measureInterval(now); }

    void addCostTime(int ms) {
        addValue(ms);
        history.add(ms);
        recentHistory.add(ms);
    }

    /// Begins a new interval, in which the stage counts as unused until it gets a cost.
    void resetWindow() {
        recentHistory.clear();
        active = false;
    }

    /// The costs of the current interval.
    LMMetrixItemHistoryAccumulator recentHistory{true, false};
};

/// Times a scope and reports its milliseconds to `callback`, unless it is cancelled.
template <typename F>
class CostTimeGuard {
public:
    explicit CostTimeGuard(F callback) : callback(std::move(callback)) {}
    CostTimeGuard(const CostTimeGuard&) = delete;
    CostTimeGuard& operator=(const CostTimeGuard&) = delete;
    ~CostTimeGuard() {
        if (!cancelled) callback(currentTimeMs() - startMs);
    }

    void cancel() { cancelled = true; }

private:
    F callback;
    const int64_t startMs = currentTimeMs();
    bool cancelled = false;
};

template <typename F>
[[nodiscard]] CostTimeGuard<F> makeCostTimeGuard(F callback) {
    return CostTimeGuard<F>(std::move(callback));
}
