#pragma once

#include <functional>
#include <vector>

/// Jobs to run at the end of a scope, such as giving back what an enumeration has obtained.
class auto_job_queue {
public:
    /// With `reverse` the job added last runs first.
    explicit auto_job_queue(bool reverse) : reverse_(reverse) {}
    auto_job_queue(const auto_job_queue&) = delete;
    auto_job_queue& operator=(const auto_job_queue&) = delete;
    /// Runs what is left. A job that throws is logged and ends the run.
    ~auto_job_queue();

    void add_job(std::function<void()> job);
    /// Runs the jobs and forgets them.
    void run_all();

private:
    const bool reverse_;
    std::vector<std::function<void()>> jobs_;
};
