#include "Halix/Utils/HeadlessMainLoop.h"
#include "MainThreadCases.h"

namespace {
MainThreadCases::TPump HeadlessPump()
{
    // Created on the test runner's thread, which becomes the main thread.
    static Halix::TScopedHeadlessMainLoop Loop;
    return [](const std::function<bool()>& Until, std::chrono::milliseconds MaxWait) {
        return Loop.Loop().ProcessUntil(Until, MaxWait);
    };
}
} // namespace

QUILLANE_MAIN_THREAD_CASES(HeadlessMainLoopTest, HeadlessPump())

TEST(HeadlessMainLoopTest, RunReturnsAfterQuitFromWorker)
{
    HeadlessPump();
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
