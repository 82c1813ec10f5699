/*
 * Requests are stored under the mutex and take effect when the working thread makes its next
 * check, where a stop parks it on the condition variable until it is told to run or to join.
 */
#include "ffmpeg_native/qrvthreadctrlmodule.h"

#include <vuder/log.h>

void QRVThreadCtrlModule::request(QRV_THREAD_CTRL ctrl) {
    std::lock_guard lock(m_mutex);
    m_ctrl = ctrl;
    // A stop wakes nobody, because a parked thread waits for any other request.
    if (ctrl != QRVTC_STOP) m_cond.notify_one();
}

bool QRVThreadCtrlModule::checkThreadCtrl() {
    std::unique_lock lock(m_mutex);
    QRV_DETAIL("check() begin.\n");
    switch (m_ctrl.load()) {
        case QRVTC_JOIN: QRV_TRACE("check join: ctrl : join.\n"); break;
        case QRVTC_ON: QRV_DETAIL("check on: ctrl : %d.\n", getCtrl()); break;
        case QRVTC_STOP:
            QRV_TRACE("check STOP begin: ctrl : QRVTC_STOP.%p\n", static_cast<void*>(this));
            // Set before the wait, so that `getState` reports idle while the thread is parked.
            m_state = QRVTS_IDLE;
            m_cond.wait(lock, [this] { return m_ctrl != QRVTC_STOP; });
            QRV_TRACE("check STOP end: thread ctl is join/on: %d, %p\n", getCtrl(), static_cast<void*>(this));
            break;
    }
    const bool run = m_ctrl == QRVTC_ON;
    m_state = run ? QRVTS_RUNNING : QRVTS_IDLE;
    return run;
}
