// An ordered pipeline: items read one after another, each worked on by any
// thread, then taken one at a time in the order they were read.
//
// The run's chunks go through it (read a chunk, decode it and call the
// module on any thread, then merge and write it in input order), but it
// knows nothing of chunks: a task is whatever the caller makes it, reused
// from item to item so that its memory is kept. What a step throws is held
// with its item and thrown again when the take comes to that item, so that
// the outcome, failures included, is the one of the items taken in order,
// for any number of threads; with one thread the steps run inline.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvik::runner {

// The steps of one run over tasks of type Task.
template <class Task>
struct ordered_steps {
    // A new task (called from the reading thread, as more are needed).
    std::function<std::unique_ptr<Task>()> make;
    // The next item into the task: false when none follows it. The task may
    // hold a last item even so (holds says).
    std::function<bool(Task&)> read;
    // Whether read put an item into the task.
    std::function<bool(const Task&)> holds;
    // The item's own work: on any thread, for several tasks at once.
    std::function<void(Task&)> work;
    // The item taken, in the order read, one at a time: false ends the run
    // (no later item is taken; the work under way is finished, not used).
    std::function<bool(Task&)> take;
};

// A fixed set of threads running jobs in the order they were given.
class worker_pool {
public:
    explicit worker_pool(int n) {
        try {
            for (int i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
        } catch (...) {  // a thread the system would not start: end the others
            finish();
            throw;
        }
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool() { finish(); }
    void submit(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }
    // Runs the jobs left, then ends the threads.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return done_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool done_ = false;
};

// At most this many tasks are held at once, whatever the number of threads.
inline constexpr std::size_t max_tasks_in_flight = 16;

// The tasks a run of `threads` holds at once: one per worker, one being read
// and one being taken, and never more than max_tasks_in_flight, so that
// memory stays bounded whatever the number of threads.
inline std::size_t tasks_in_flight(int threads) {
    return std::min(static_cast<std::size_t>(std::max(threads, 1)) + 2, max_tasks_in_flight);
}

// Runs the steps until read finds no more items or take says stop. With
// threads above 1 the calling thread reads, a pool of workers works and one
// more thread takes; otherwise every step runs on the calling thread, item
// after item. A step's exception is thrown from here, once the items before
// its own are taken.
template <class Task>
void run_ordered(const ordered_steps<Task>& steps, int threads) {
    // A task and what the pipeline keeps of it.
    struct slot {
        std::unique_ptr<Task> task;
        std::exception_ptr thrown;  // from reading or working on its item
        bool worked = false;        // guarded by the lock
    };
    if (threads <= 1) {
        slot s{steps.make(), nullptr, false};
        for (bool more = true; more;) {
            try {
                more = steps.read(*s.task);
            } catch (...) {
                s.thrown = std::current_exception();
                more = false;
            }
            if (!s.thrown && !steps.holds(*s.task)) return;
            if (!s.thrown) {
                try {
                    steps.work(*s.task);
                } catch (...) {
                    s.thrown = std::current_exception();
                }
            }
            if (s.thrown) std::rethrow_exception(s.thrown);
            if (!steps.take(*s.task)) return;
        }
        return;
    }

    const std::size_t in_flight = tasks_in_flight(threads);
    const int pool_size = static_cast<int>(std::min(static_cast<std::size_t>(threads), in_flight));
    std::mutex m;
    std::condition_variable cv;
    std::deque<slot*> queued;                // read, in the order read, not yet taken
    std::vector<std::unique_ptr<slot>> all;  // every slot made
    std::vector<slot*> spare;                // taken, free for the next item
    bool input_done = false, stop = false;
    std::exception_ptr failure;

    worker_pool pool(pool_size);
    const auto take_all = [&] {
        try {
            for (;;) {
                slot* s = nullptr;
                {
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] {
                        return stop || (!queued.empty() && queued.front()->worked) || (queued.empty() && input_done);
                    });
                    if (stop || queued.empty()) return;
                    s = queued.front();
                    queued.pop_front();
                }
                if (s->thrown) std::rethrow_exception(s->thrown);
                const bool go_on = steps.take(*s->task);
                {
                    std::lock_guard<std::mutex> lock(m);
                    spare.push_back(s);
                    if (!go_on) stop = true;
                }
                cv.notify_all();
                if (!go_on) return;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(m);
            failure = std::current_exception();
            stop = true;
        }
        cv.notify_all();
    };
    std::thread taker(take_all);
    const auto end_take = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            input_done = true;
        }
        cv.notify_all();
        taker.join();
    };
    try {
        for (bool more = true; more;) {
            slot* s = nullptr;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return stop || !spare.empty() || all.size() < in_flight; });
                if (stop) break;
                if (spare.empty()) {
                    all.push_back(std::make_unique<slot>());
                    all.back()->task = steps.make();
                    spare.push_back(all.back().get());
                }
                s = spare.back();
                spare.pop_back();
            }
            s->thrown = nullptr;
            try {
                more = steps.read(*s->task);
            } catch (...) {
                s->thrown = std::current_exception();
                more = false;
            }
            const bool got = s->thrown || steps.holds(*s->task);
            {
                std::lock_guard<std::mutex> lock(m);
                if (got) {
                    queued.push_back(s);
                    s->worked = s->thrown != nullptr;
                } else {
                    spare.push_back(s);
                }
            }
            if (got && !s->thrown)
                pool.submit([&, s] {
                    {
                        std::lock_guard<std::mutex> lock(m);
                        if (stop) {  // the take will not come to it
                            s->worked = true;
                            return;
                        }
                    }
                    try {
                        steps.work(*s->task);
                    } catch (...) {
                        s->thrown = std::current_exception();
                    }
                    {
                        std::lock_guard<std::mutex> lock(m);
                        s->worked = true;
                    }
                    cv.notify_all();
                });
            cv.notify_all();
        }
    } catch (...) {  // a job the pool could not take, or a task not made
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        end_take();
        throw;
    }
    end_take();
    pool.finish();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarvik::runner
