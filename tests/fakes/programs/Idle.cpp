// A process that does nothing until it is ended (at most IDLE_MS milliseconds, default 10000),
// whatever its arguments: tests give it the names and command lines of other programs.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

int main()
{
    const char* Ms = std::getenv("IDLE_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms ? std::atoi(Ms) : 10000));
    return 0;
}
