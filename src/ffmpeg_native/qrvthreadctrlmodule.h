#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

/// What a thread is asked to do: park, run its passes, or leave its loop.
enum QRV_THREAD_CTRL { QRVTC_STOP = 0, QRVTC_ON = 1, QRVTC_JOIN = 2 };

/// What it is doing. Idle is parked, leaving or not yet begun.
enum QRV_THREAD_STATE { QRVTS_IDLE = 0, QRVTS_RUNNING = 1 };

/// The handshake with a thread that works in passes. A request takes effect between two passes.
class QRVThreadCtrlModule {
public:
    QRVThreadCtrlModule() = default;
    explicit QRVThreadCtrlModule(QRV_THREAD_CTRL ctrl)
        : m_state(ctrl == QRVTC_ON ? QRVTS_RUNNING : QRVTS_IDLE), m_ctrl(ctrl) {}

    void setRun() { request(QRVTC_ON); }
    void setStop() { request(QRVTC_STOP); }
    void setJoin() { request(QRVTC_JOIN); }

    /// The latest request, which `getState` follows only when the thread gets to it.
    QRV_THREAD_CTRL getCtrl() const { return m_ctrl; }
    QRV_THREAD_STATE getState() const { return m_state; }

    /// For the thread, before each pass: waits while it is stopped, and is false when it is to leave.
    bool checkThreadCtrl();

private:
    void request(QRV_THREAD_CTRL ctrl);

    // Both are written under the mutex.
    std::atomic<QRV_THREAD_STATE> m_state{QRVTS_IDLE};
    std::atomic<QRV_THREAD_CTRL> m_ctrl{QRVTC_STOP};
    std::mutex m_mutex;
    std::condition_variable m_cond;
};
