#include "BaseDatabaseCases.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/BaseDatabase.h"
#include "TestSupport.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace Qorva;
using BaseDatabaseCases::Column;
using BaseDatabaseCases::TCapturedLog;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct BaseDatabaseQueueTest : ::testing::Test {
    TestSupport::TTempDir Dir;
    std::string File = (Dir / "queue.db").string();

    // Polls Done for up to Seconds (scaled for slow runs).
    static bool Eventually(const std::function<bool()>& Done, int Seconds = 20)
    {
        const auto Deadline = Clock::now() + std::chrono::seconds(Seconds * TestSupport::TimeScale());
        while (!Done()) {
            if (Clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // A write transaction of the worker is under way once its journal exists.
    bool Writing() const { return fs::exists(File + "-journal"); }
};

// Each statement takes some tens of milliseconds, so a batch of many runs for minutes.
TDbBatch SlowInserts(int Count)
{
    TDbBatch Batch;
    for (int I = 0; I < Count; ++I)
        Batch.emplace_back("INSERT INTO t SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                           "SELECT x+1 FROM c WHERE x<200000) SELECT x FROM c)");
    return Batch;
}

class TNamedDatabase : public TBaseDatabase {
  public:
    TNamedDatabase(std::string FileName, TDbOptions Options)
        : TBaseDatabase(std::move(FileName), "TDatabase", Options)
    {
    }
};

} // namespace

TEST_F(BaseDatabaseQueueTest, WaiterGivesUpWhileAQueryIsHeldAndTheBatchRunsLater)
{
    TDbOptions Short;
    Short.WaitSliceMs = 100;
    Short.WaitSlices = 3;
    TCapturedLog Log;
    TBaseDatabase Db(File, Short);
    Halix::TManualResetEvent Opened(false), Release(false);
    std::thread Reader([&] {
        auto Query = Db.OpenQuery("SELECT 1 AS one");
        Opened.SetEvent();
        Release.WaitFor(-1);
    });
    ASSERT_TRUE(Opened.WaitFor(10000 * TestSupport::TimeScale()));

    auto Start = Clock::now();
    EXPECT_TRUE(Db.ExecQueries({}, true)); // nothing queued, nothing to wait for
    EXPECT_LT(Clock::now() - Start, std::chrono::milliseconds(100));

    Start = Clock::now();
    EXPECT_FALSE(Db.ExecQueries({"CREATE TABLE t (n)", "INSERT INTO t VALUES (1)"}, true));
    EXPECT_GE(Clock::now() - Start, std::chrono::milliseconds(300));
    auto Lines = Log.Matching("not finished");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find("Batch of 2 statements on " + File), std::string::npos) << Lines[0];

    Release.SetEvent();
    Reader.join();
    EXPECT_TRUE(Eventually([&] {
        return Column(Db, "SELECT count(*) FROM sqlite_master WHERE name = 't'") == std::vector<int64_t>{1};
    }));
    EXPECT_EQ(Column(Db, "SELECT n FROM t"), std::vector<int64_t>{1});
}

TEST_F(BaseDatabaseQueueTest, DestroyingStopsTheRunningBatchAndDropsTheQueuedOnes)
{
    TCapturedLog Log;
    std::shared_ptr<TErrorEvent> Running, Queued;
    auto Db = std::make_unique<TBaseDatabase>(File);
    ASSERT_TRUE(Db->ExecQueries({"CREATE TABLE t (n)"}, true));
    Running = Db->QueueQueries(SlowInserts(2000));
    Queued = Db->QueueQueries({"INSERT INTO t VALUES (-1)"});
    ASSERT_TRUE(Eventually([&] { return Writing(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto Start = Clock::now();
    Db.reset();
    EXPECT_LT(Clock::now() - Start, std::chrono::milliseconds(5500 * TestSupport::TimeScale()));

    // Neither batch ran to its end: their waiters are told.
    EXPECT_EQ(Running->WaitFor(0), TErrorEvent::TWaitResult::Error);
    EXPECT_EQ(Queued->WaitFor(0), TErrorEvent::TWaitResult::Error);
    EXPECT_FALSE(Writing());
    TBaseDatabase Again(File);
    auto Counts = Column(Again, "SELECT count(*) FROM t");
    ASSERT_EQ(Counts.size(), 1u);
    EXPECT_GE(Counts[0], 1); // what ran is committed
    EXPECT_LT(Counts[0], 2000);
    EXPECT_EQ(Column(Again, "SELECT count(*) FROM t WHERE n < 0"), std::vector<int64_t>{0});
}

TEST_F(BaseDatabaseQueueTest, ShutdownThatOutlastsItsLimitIsLoggedWithTheClassName)
{
    TDbOptions Impatient;
    Impatient.ShutdownWaitMs = 1;
    TCapturedLog Log;
    auto Db = std::make_unique<TNamedDatabase>(File, Impatient);
    ASSERT_TRUE(Db->ExecQueries({"CREATE TABLE t (n)"}, true));
    // One statement that writes from its start and runs for a second or more.
    Db->ExecQueries(
        {"INSERT INTO t SELECT x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c "
         "WHERE x<5000000) SELECT x FROM c)"});
    ASSERT_TRUE(Eventually([&] { return Writing(); }));
    Db.reset();
    EXPECT_EQ(Log.Matching("did not terminate orderly"),
              std::vector<std::string>{"Query processor for TDatabase did not terminate orderly"});
    // The statement still ends and is committed by the thread that finishes the shutdown.
    EXPECT_TRUE(Eventually([&] { return !Writing(); }, 60));
}

TEST_F(BaseDatabaseQueueTest, ReadersAndWritersOnManyThreads)
{
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (thread INTEGER, n INTEGER)"}, true));
    constexpr int Threads = 4, PerThread = 30;
    std::vector<std::thread> Workers;
    std::atomic<int> Failures{0};
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            for (int I = 0; I < PerThread; ++I) {
                TDbStatement Insert{"INSERT INTO t VALUES (?, ?)", {int64_t{T}, int64_t{I}}};
                if (I % 3 == 0) {
                    if (!Db.ExecQueries({Insert}, true))
                        ++Failures;
                } else {
                    Db.ExecQueries({Insert});
                }
                // Rows of one thread appear in the order it queued them.
                auto Rows =
                    Column(Db, "SELECT n FROM t WHERE thread = " + std::to_string(T) + " ORDER BY rowid");
                for (size_t K = 0; K < Rows.size(); ++K)
                    if (Rows[K] != static_cast<int64_t>(K))
                        ++Failures;
            }
        });
    for (auto& W : Workers)
        W.join();
    EXPECT_EQ(Failures.load(), 0);
    ASSERT_TRUE(Db.ExecQueries({"SELECT 1"}, true));
    EXPECT_EQ(Column(Db, "SELECT count(*) FROM t"), std::vector<int64_t>{Threads * PerThread});
}

namespace {

// What a commit point keeps when the rest of the batch is rolled back, and that a batch whose
// commit fails is no success for its waiter.
TEST_F(BaseDatabaseQueueTest, CommitPointKeepsWhatRanBeforeIt)
{
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (a INTEGER)"}, true));
    const TDbStatement Point{std::string(DbCommitPoint)};
    struct TCase {
        TDbBatch Batch;
        bool Done;
        std::vector<int64_t> Kept;
    };
    const TCase Cases[] = {
        {{"INSERT INTO t VALUES (1)", Point, "INSERT INTO t VALUES (2)"}, true, {1, 2}},
        // The final commit finds no transaction: nothing after the point stays.
        {{"INSERT INTO t VALUES (1)", Point, "INSERT INTO t VALUES (2)", "ROLLBACK"}, false, {1}},
        {{"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)", "ROLLBACK"}, false, {}},
    };
    for (const TCase& Case : Cases) {
        ASSERT_TRUE(Db.ExecQueries({"DELETE FROM t"}, true));
        TCapturedLog Log;
        EXPECT_EQ(Db.ExecQueries(Case.Batch, true, false), Case.Done) << Case.Batch.back().Sql;
        EXPECT_EQ(Column(Db, "SELECT a FROM t ORDER BY a"), Case.Kept) << Case.Batch.back().Sql;
        EXPECT_EQ(Log.Matching("Failed db commit").size(), Case.Done ? 0U : 1U);
    }
}

// A batch that failed leaves nothing of its own on the worker's connection (here a temporary
// table standing for a pragma it meant to undo): the next batch of the same drain runs on a
// fresh one, while after a batch that succeeded the connection stays.
TEST_F(BaseDatabaseQueueTest, AFailedBatchLeavesNoConnectionStateBehind)
{
    TBaseDatabase Db(File);
    ASSERT_TRUE(Db.ExecQueries({"CREATE TABLE t (a INTEGER)"}, true));
    for (const bool Fails : {false, true}) {
        std::shared_ptr<TErrorEvent> First, Second;
        {
            // Both batches are queued while a reader holds the lock, so one drain runs them.
            auto Reader = Db.OpenQuery("SELECT COUNT(*) FROM t");
            TDbBatch Batch{"CREATE TEMP TABLE IF NOT EXISTS x (a INTEGER)"};
            if (Fails)
                Batch.emplace_back("INSERT INTO missing VALUES (1)");
            First = Db.QueueQueries(std::move(Batch), false);
            Second = Db.QueueQueries({"INSERT INTO t SELECT a FROM x"}, false);
        }
        EXPECT_NE(First->WaitFor(20000), TErrorEvent::TWaitResult::Timeout);
        EXPECT_EQ(First->Error(), Fails);
        EXPECT_NE(Second->WaitFor(20000), TErrorEvent::TWaitResult::Timeout);
        EXPECT_EQ(Second->Error(), Fails) << "after a batch that " << (Fails ? "failed" : "succeeded");
    }
}

} // namespace
