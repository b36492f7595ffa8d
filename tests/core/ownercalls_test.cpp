// Calls from the crawl threads to the owner thread: posted calls wait for a shared wake-up, blocking
// calls and calls to run now do not, and all of them run once, in the order they were queued.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crawl/ownercalls.h"
#include "util/log.h"

namespace torvane {
namespace {

// Runs the owner thread's event loop until done() or a generous bound.
bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(OwnerCalls, PostedAndBlockingCallsRunOnceInTheirOrder) {
    OwnerCalls calls;
    std::vector<std::string> ran;  // owner thread only
    std::atomic<bool> blockingReturned{false};
    std::vector<std::string> seenByBlockingCall;
    std::thread worker([&] {
        calls.post([&] { ran.push_back("post 1"); });
        calls.post([&] { ran.push_back("post 2"); });
        // Runs after the posts before it, without waiting for their timer.
        calls.call([&] {
            seenByBlockingCall = ran;
            ran.push_back("call");
        });
        blockingReturned = true;
        calls.post([&] { ran.push_back("now"); }, OwnerCalls::Wake::Now);
        calls.post([&] { ran.push_back("post 3"); });
    });
    ASSERT_TRUE(RunUntil([&] { return ran.size() == 5; }));
    worker.join();
    EXPECT_TRUE(blockingReturned);
    EXPECT_EQ(seenByBlockingCall, (std::vector<std::string>{"post 1", "post 2"}));
    EXPECT_EQ(ran, (std::vector<std::string>{"post 1", "post 2", "call", "now", "post 3"}));
    // Nothing runs twice once the queue is empty, whatever wake-up is still due.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 5u);
}

// A call posted alone has nothing else to wake the owner thread: its own timer does.
TEST(OwnerCalls, ALonePostedCallRuns) {
    OwnerCalls calls;
    bool ran = false;
    std::thread worker([&] { calls.post([&] { ran = true; }); });
    worker.join();
    EXPECT_TRUE(RunUntil([&] { return ran; }));
}

TEST(OwnerCalls, CallsFromManyThreadsAllRun) {
    OwnerCalls calls;
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    int posted = 0;  // owner thread only
    int blocking = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if ((i + t) % 50 == 0)
                    calls.call([&] { ++blocking; });
                else
                    calls.post([&] { ++posted; },
                               i % 7 == 0 ? OwnerCalls::Wake::Now : OwnerCalls::Wake::Soon);
            }
        });
    }
    ASSERT_TRUE(RunUntil([&] { return posted + blocking == kThreads * kEach; }));
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(blocking, kThreads * kEach / 50);
}

// A call that throws is a programming error: it reaches the log of the data folder, what() of a
// standard exception and a mention of anything else, and the calls after it still run.
TEST(OwnerCalls, ACallThatThrowsIsLoggedAndTheQueueGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(InstallLogFile(dir.path(), false));
    OwnerCalls calls;
    bool after = false;  // owner thread only
    bool blockingReturned = false;
    std::thread worker([&] {
        calls.post([] { throw std::runtime_error("no such engine row 7"); });
        calls.call([] { throw 42; });
        blockingReturned = true;
        calls.post([&] { after = true; });
    });
    const bool ran = RunUntil([&] { return after; });
    worker.join();
    UninstallLogFile();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(blockingReturned);
    QFile f(QDir(dir.path()).filePath(QString::fromLatin1(kLogFileName)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    for (const char* line : {"critical torvane.crawl: call on the owner thread: no such engine row 7",
                             "critical torvane.crawl: call on the owner thread: unknown exception"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
}

}  // namespace
}  // namespace torvane
