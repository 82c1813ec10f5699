/*
 * Tests what the rest of the library stands on: queues and timers, shared buffers, statistics,
 * gzip, the log and facts about the machine. The dispatch tests share one process-wide dispatcher
 * and create queues of their own where order matters. Results made on other threads are awaited
 * with `drain` or `waitUntil`, whereas tasks on the main queue run only when the test's own thread
 * serves it. Clock jumps stand in for long waits.
 */
#include <gmock/gmock.h>
#include <vuder/accumulator.h>
#include <vuder/buffer.h>
#include <vuder/clock.h>
#include <vuder/deviceinfo.h>
#include <vuder/dispatch.h>
#include <vuder/gzip.h>
#include <vuder/log.h>
#include <vuder/networkstate.h>
#include <vuder/utils.h>

#include <future>
#include <latch>
#include <numeric>

#include "support/files.h"
#include "support/logcapture.h"
#include "support/process.h"
#include "support/wait.h"

using namespace std::chrono_literals;
using support::waitUntil;

namespace {

QRVDispatch& dispatch() {
    return *QRVDispatch::sharedInst();
}

// Queues a marker task and waits for it. As a queue keeps its order, whatever was queued earlier
// has run by then. Calling this from a task on the same queue would wait forever.
void drain(const QRVDispatch::Queue& queue) {
    const auto done = std::make_shared<std::promise<void>>();
    dispatch().runOnQueue(queue, [done] { done->set_value(); });
    done->get_future().wait();
}

TEST(DispatchTest, QueueKeepsOrderAndSurvivesAThrowingTask) {
    support::LogCapture log;
    const auto queue = dispatch().createQueue();
    std::vector<int> order;
    for (int i = 0; i < 1000; ++i) {
        dispatch().runOnQueue(queue, [&, i] { order.push_back(i); });
        // A string literal is no `std::exception`, so a handler for that type alone would miss it.
        // It is thrown right after task 10, and tasks 11 to 999 must still run.
        if (i == 10) dispatch().runOnQueue(queue, [] { throw "plain text"; });
    }
    // `order` is filled on another thread without a lock and may be read only after this.
    drain(queue);
    EXPECT_EQ(order.size(), 1000U);
    EXPECT_TRUE(std::ranges::is_sorted(order));
    EXPECT_TRUE(log.contains("plain text"));
}

TEST(DispatchTest, BlockedQueuesHoldUpNoOther) {
    constexpr int kQueues = 64;
    const auto allRunning = std::make_shared<std::latch>(kQueues);
    std::vector<QRVDispatch::Queue> queues;
    for (int i = 0; i < kQueues; ++i) {
        queues.push_back(dispatch().createQueue());
        // Each task blocks until all 64 have arrived, so the latch opens only if every queue gets
        // to run while the others are stuck. With fewer threads than queues the test would hang.
        dispatch().runOnQueue(queues.back(), [allRunning] { allRunning->arrive_and_wait(); });
    }
    for (const auto& queue : queues) drain(queue);
}

TEST(DispatchTest, TimersFireInOrderNeverEarlyAndFollowTheClock) {
    const auto queue = dispatch().createQueue();
    std::atomic<int64_t> firedAfter{0};
    std::atomic<bool> hourPassed{false};
    const int64_t start = steadyTimeMs();
    // Scheduled before the 30 ms timer but due after it, so it must not hold that one up.
    const auto hour = dispatch().scheduleOnQueue(
        queue, [&] { hourPassed = true; }, 3'600'000);
    dispatch().scheduleOnQueue(
        queue, [&] { firedAfter = steadyTimeMs() - start; }, 30);

    ASSERT_TRUE(waitUntil([&] { return firedAfter != 0; }));
    EXPECT_GE(firedAfter, 30);
    EXPECT_FALSE(hourPassed);
    // The clock jumps while the dispatcher may already be waiting for the hour to pass, and the
    // timer must still fire promptly.
    QRVClock::advance(1h);
    EXPECT_TRUE(waitUntil([&] { return hourPassed.load(); }));
    // Nothing is left to cancel once the timer has fired.
    EXPECT_EQ(hour->cancel(), 0U);
}

TEST(DispatchTest, TimerThatIsAlreadyDueCanBeCancelled) {
    const auto held = std::make_shared<int>();
    std::atomic<bool> laterOneDue{false};
    // Due at once, but nobody serves the main queue yet, so the task cannot have run. The 1 ms
    // timer on the default queue shows when the due time has passed.
    const auto timer = dispatch().scheduleOnMainQueue([held] { ADD_FAILURE(); }, 0);
    dispatch().scheduleOnQueue(
        dispatch().defaultQueue(), [&] { laterOneDue = true; }, 1);
    ASSERT_TRUE(waitUntil([&] { return laterOneDue.load(); }));

    EXPECT_EQ(timer->cancel(), 1U);
    // Cancelling must also destroy the task with what it captured, which leaves the test as the
    // sole owner.
    EXPECT_EQ(held.use_count(), 1);
    // Would run the task, and so fail the test, if it were still queued.
    dispatch().pollMainQueue();
}

TEST(DispatchTest, MainQueueRunsOnlyOnTheHostsThread) {
    std::vector<std::thread::id> threads;
    std::function<void()> again = [&] {
        threads.push_back(std::this_thread::get_id());
        // The first run comes from `pollMainQueue`, the second and third from `runMainQueue`,
        // which blocks until this stops it.
        if (threads.size() == 3) return dispatch().stopMainQueue();
        dispatch().runAsyncOnMainQueue(again);
    };
    dispatch().runAsyncOnMainQueue(again);
    // The task queues itself again while it runs, yet the poll reports one: work added during a
    // poll waits for the next.
    EXPECT_EQ(dispatch().pollMainQueue(), 1U);
    dispatch().runMainQueue();
    EXPECT_EQ(threads, std::vector(3, std::this_thread::get_id()));
}

TEST(BufferTest, CopiesShareBytesAndViewsOwnNothing) {
    char text[] = "abc";
    const shared_const_buffer owner(text, 3);
    EXPECT_TRUE(owner.unique());
    auto copy = owner;  // NOLINT(performance-unnecessary-copy-initialization): the copy is what is tested
    EXPECT_EQ(copy.data(), owner.data());
    EXPECT_FALSE(owner.unique());

    const auto view = shared_const_buffer::view(text, 3);
    // Equality goes by content. The write through the view changes `text` itself but not `owner`,
    // which holds a copy, so the two differ afterwards.
    EXPECT_EQ(view, owner);
    view.mutableData()[0] = 'x';
    EXPECT_STREQ(text, "xbc");
    EXPECT_NE(view, owner);
    // A view does not own its bytes and so must not claim to be their only holder.
    EXPECT_FALSE(view.unique());
    EXPECT_EQ(shared_const_buffer(nullptr, 0), shared_const_buffer::EMPTY);
    EXPECT_EQ(shared_const_buffer(0).data(), nullptr);
}

TEST(AccumulatorTest, AnswersStatisticsAndMinusOneWhenEmpty) {
    LMMetrixItemHistoryAccumulator history(true, true);
    for (const int value : {9, 1, 4, 2}) history.add(value);
    // The average is 16 / 4 = 4, and the median of an even count is the mean of the middle two, (2
    // + 4) / 2 = 3.
    EXPECT_EQ(std::tuple(history.count(), history.min(), history.max(), history.avg(), history.median()),
              std::tuple(4, 1, 9, 4.0, 3.0));
    // The squared distances from 4 are 25, 9, 0 and 4. Their sum 38 is divided by the count 4, not
    // by 3, and the root of 9.5 is 3.082.
    EXPECT_NEAR(history.deviation(), 3.082, 0.001);

    history.clear();
    EXPECT_EQ(std::tuple(history.count(), history.min(), history.max(), history.avg(), history.median()),
              std::tuple(0, -1, -1, -1.0, -1.0));

    for (int i = 0; i < 200'000; ++i) history.add(i);
    // The exact median is 99999.5. The wide tolerance accepts an estimate in place of the exact
    // value.
    EXPECT_NEAR(history.median(), 100'000, 6'000);
}

TEST(GzipTest, SpeaksRealGzipAndRefusesWhatDoesNotFit) {
    const auto gzip = [](const std::vector<uint8_t>& input, size_t room) {
        std::vector<uint8_t> output(room);
        // The call returns the packed size and the vector shrinks to it, so a failure shows as an
        // empty vector.
        output.resize(LMGZip::gzippedDataWithCompressionLevel(input, output, -1));
        return output;
    };
    const std::string text = std::string(20000, 'a') + "end\n";
    const std::vector<uint8_t> input(text.begin(), text.end());
    auto packed = gzip(input, 200);
    EXPECT_EQ(LMGZip::gunzippedData(packed), input);
    const support::TempDir folder;
    support::writeFile(folder / "a.gz", std::string(packed.begin(), packed.end()));
    EXPECT_EQ(support::run({"gzip", "-dc", folder / "a.gz"}).output, text);

    // One byte less room than the packed data needs must give nothing, not a cut-off stream. The
    // next line cuts off the last byte on the way back.
    EXPECT_TRUE(gzip(input, packed.size() - 1).empty());
    EXPECT_TRUE(LMGZip::gunzippedData(std::span(packed).first(packed.size() - 1)).empty());
    // A gzip stream ends with a four-byte CRC and a four-byte length. The sixth byte from the end
    // lies in the CRC, so the data itself still unpacks and only the checksum can reveal the
    // change.
    packed[packed.size() - 6] ^= 1;
    EXPECT_TRUE(LMGZip::gunzippedData(packed).empty());
    EXPECT_TRUE(LMGZip::gunzippedData(gzip(std::vector<uint8_t>(LMGZip::kMaxInflatedSize + 1), 100'000)).empty());
}

TEST(LogTest, FiltersBeforeFormattingAndBoundsItsFiles) {
    const support::TempDir folder;
    ASSERT_TRUE(QRVLog::openFile(folder.string()));
    int formatted = 0;
    // The argument counts its own evaluations. A filtered message must not evaluate it, so the
    // line that is shown carries 1 and not 2.
    QRV_DETAIL("hidden %d", ++formatted);
    QRV_WARN("shown %d\n", ++formatted);
    // The message brings its own line break, and a second one in the file would fail this
    // comparison.
    EXPECT_TRUE(waitUntil([&] { return support::readFile(folder / "ravor.log").ends_with("| shown 1\n"); }));

    const std::string filler(10'000, 'x');
    // About 20 MB go in, and between 5 and 11 MB may remain in the folder, so old output has to be
    // discarded while recent output is kept.
    for (int i = 0; i < 2000; ++i) QRV_TRACE("%s", filler.c_str());
    QRVLog::flush();
    size_t bytes = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) bytes += file.file_size();
    EXPECT_GT(bytes, 5'000'000U);
    EXPECT_LT(bytes, 11'000'000U);
}

TEST(MachineTest, DescribesTheRealMachine) {
    EXPECT_TRUE(QRVUtils::set_thread_name("TavrinEncoder_thumb"));
    // Linux keeps 15 characters of a thread name, so the longer name must be cut to fit rather
    // than refused.
    EXPECT_EQ(support::readFile("/proc/thread-self/comm"), "TavrinEncoder_t\n");
    EXPECT_THAT(makeUuid(),
                testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

    const QRVDeviceInfo& info = *QRVDeviceInfo::sharedInst();
    EXPECT_EQ(info.platform(), "Linux");
    EXPECT_GE(info.systemVersion().size(), 2U);
    EXPECT_THAT(info.cached_total_cpu_usage(), testing::AllOf(testing::Gt(0), testing::Le(100)));
    EXPECT_TRUE(QRVNetworkState().isReachable());
}

}  // namespace
