#include "engine/assets/AssetReader.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/core/Debug.h"

namespace engine {
namespace {
class Worker {
public:
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
            jobs_.push_back(std::move(job));
            ++posted_;
        }
        wake_.notify_all();
    }

    void Flush() {
        std::unique_lock lock(mutex_);
        const unsigned long target = posted_;
        idle_.wait(lock, [&] { return done_ >= target || stop_; });
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (stop_) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // Jobs report through the dispatcher; one that throws loses only its own result.
            }
            lock.lock();
            ++done_;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    unsigned long posted_ = 0, done_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// One object, so the order of destruction at exit is fixed: the worker is joined first,
// while the result queue a job still running may post to is alive.
struct State {
    std::mutex resultMutex;
    std::deque<std::function<void()>> results;
    Worker worker;  // last: destroyed first
};

State& TheState() {
    static State state;
    return state;
}
Worker& TheWorker() {
    return TheState().worker;
}
std::mutex& ResultMutex() {
    return TheState().resultMutex;
}
std::deque<std::function<void()>>& Results() {
    return TheState().results;
}
}  // namespace

void AssetReader::Post(std::function<void()> job) {
    TheWorker().Post(std::move(job));
}

void AssetReader::PostResult(std::function<void()> work) {
    std::lock_guard lock(ResultMutex());
    Results().push_back(std::move(work));
}

void AssetReader::Integrate(double budgetMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (bool first = true;; first = false) {
        if (!first && budgetMs >= 0 &&
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() >= budgetMs)
            return;
        std::function<void()> work;
        {
            std::lock_guard lock(ResultMutex());
            if (Results().empty()) return;
            work = std::move(Results().front());
            Results().pop_front();
        }
        try {
            work();
        } catch (const std::exception& e) {
            // Loads catch their own failures; one that still escapes costs its own result only.
            Debug::LogException("AssetReader", e.what());
        } catch (...) {
            Debug::LogException("AssetReader", "unknown exception");
        }
    }
}

void AssetReader::Flush() {
    TheWorker().Flush();
}

}  // namespace engine
