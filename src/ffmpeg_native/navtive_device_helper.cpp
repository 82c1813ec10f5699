#include "ffmpeg_native/navtive_device_helper.h"

#include <vuder/log.h>

#include <algorithm>
#include <utility>

auto_job_queue::~auto_job_queue() {
    try {
        run_all();
    } catch (...) {
        QRV_ERROR("~auto_job_queue catch an ... exception.\n");
    }
}

void auto_job_queue::add_job(std::function<void()> job) {
    jobs_.push_back(std::move(job));
}

void auto_job_queue::run_all() {
    // Taken out first, so that no job runs a second time after another has thrown.
    auto jobs = std::exchange(jobs_, {});
    if (reverse_) std::ranges::reverse(jobs);
    for (const auto& job : jobs) job();
}
