// A wait on a sound library's own thread, whose lock the waiting thread holds.
#pragma once

#include <chrono>
#include <thread>

namespace brimtone {

// Lets the library's thread run, its lock let go (`unlock`) and taken again (`lock`) every
// millisecond, until `settled` holds or `limit` passes; true when it holds.
template <typename Settled, typename Unlock, typename Lock>
bool await_unlocked(Settled settled, Unlock unlock, Lock lock, std::chrono::steady_clock::duration limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!settled()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock();
    }
    return true;
}

} // namespace brimtone
