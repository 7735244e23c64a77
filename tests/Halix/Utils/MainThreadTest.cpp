#include "HeadlessPump.h"
#include "MainThreadCases.h"

QUILLANE_MAIN_THREAD_CASES(HeadlessMainLoopTest, TestSupport::HeadlessPump())

TEST(HeadlessMainLoopTest, RunReturnsAfterQuitFromWorker)
{
    TestSupport::HeadlessPump();
    auto& Loop = *static_cast<Halix::THeadlessMainLoop*>(Halix::MainLoop());
    int Served = 0;
    std::thread Worker([&] {
        Halix::Synchronize([&] { ++Served; });
        Loop.Quit();
    });
    Loop.Run();
    Worker.join();
    EXPECT_EQ(Served, 1);
}
