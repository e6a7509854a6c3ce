// The ordered pipeline on its own: items taken in the order read, for any
// number of threads; a stop or a failure at one item leaves every later
// item untaken; the tasks held at once are bounded.
#include "run/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvik::runner {
namespace {

struct item_task {
    int item = -1;
    long long worked = 0;
};

// A run over the items 0 .. count - 1: work squares the item, yielding a
// while on some items so that workers finish out of order; take records the
// item and its square. stop_at ends the run at that item's take; the throw_*
// items throw from that step.
struct counting_run {
    int count = 200;
    int stop_at = -1;
    int throw_in_read = -1;
    int throw_in_work = -1;
    int last_with_item = -1;  // read says "no more" while handing over this item

    std::vector<int> taken;
    std::vector<long long> squares;
    std::atomic<int> made{0};

    ordered_steps<item_task> steps() {
        ordered_steps<item_task> s;
        s.make = [this] {
            ++made;
            return std::make_unique<item_task>();
        };
        s.read = [this, next = 0](item_task& t) mutable {
            t.item = -1;
            if (next >= count) return false;
            if (next == throw_in_read) throw std::runtime_error("read " + std::to_string(next));
            t.item = next++;
            return t.item != last_with_item;
        };
        s.holds = [](const item_task& t) { return t.item >= 0; };
        s.work = [this](item_task& t) {
            if (t.item == throw_in_work) throw std::runtime_error("work " + std::to_string(t.item));
            for (int i = 0; i < (t.item % 7) * 50; ++i) std::this_thread::yield();
            t.worked = static_cast<long long>(t.item) * t.item;
        };
        s.take = [this](item_task& t) {
            taken.push_back(t.item);
            squares.push_back(t.worked);
            return t.item != stop_at;
        };
        return s;
    }
};

std::vector<int> first_items(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

class OrderedPipeline : public ::testing::TestWithParam<int> {};

TEST_P(OrderedPipeline, TakesEveryItemInTheOrderRead) {
    counting_run r;
    run_ordered(r.steps(), GetParam());
    EXPECT_EQ(r.taken, first_items(r.count));
    for (std::size_t i = 0; i < r.squares.size(); ++i)
        ASSERT_EQ(r.squares[i], static_cast<long long>(i) * static_cast<long long>(i)) << "item " << i;
}

TEST_P(OrderedPipeline, TakesTheLastItemReadWithNoMoreAfterIt) {
    counting_run r;
    r.last_with_item = 57;
    run_ordered(r.steps(), GetParam());
    EXPECT_EQ(r.taken, first_items(58));
}

TEST_P(OrderedPipeline, AStopTakesNothingAfterIt) {
    counting_run r;
    r.stop_at = 41;
    run_ordered(r.steps(), GetParam());
    EXPECT_EQ(r.taken, first_items(42));
}

TEST_P(OrderedPipeline, AFailureIsThrownOnceTheItemsBeforeItAreTaken) {
    struct failure_case {
        const char* step;
        int read, work;
    };
    for (const failure_case c : {failure_case{"read", 33, -1}, failure_case{"work", -1, 33},
                                 failure_case{"read", 0, -1}, failure_case{"work", -1, 0}}) {
        counting_run r;
        r.throw_in_read = c.read;
        r.throw_in_work = c.work;
        const int at = c.read >= 0 ? c.read : c.work;
        try {
            run_ordered(r.steps(), GetParam());
            ADD_FAILURE() << "no exception from " << c.step << " at " << at;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.step) + " " + std::to_string(at));
        }
        EXPECT_EQ(r.taken, first_items(at)) << c.step << " at " << at;
    }
}

TEST_P(OrderedPipeline, HoldsABoundedNumberOfTasks) {
    counting_run r;
    r.count = 2000;
    run_ordered(r.steps(), GetParam());
    EXPECT_LE(static_cast<std::size_t>(r.made.load()), tasks_in_flight(GetParam()));
    EXPECT_LE(tasks_in_flight(GetParam()), max_tasks_in_flight);
}

TEST_P(OrderedPipeline, NoItemsTakesNothing) {
    counting_run r;
    r.count = 0;
    run_ordered(r.steps(), GetParam());
    EXPECT_TRUE(r.taken.empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, OrderedPipeline, ::testing::Values(1, 2, 3, 8, 40),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "_threads"; });

}  // namespace
}  // namespace tarvik::runner
