// The end of a device output's run: its keeper lets go of the device within a bound, also when the
// device's library holds it in an open that does not end, as a stopped sound server's does.
#include "platform/audio/device_tone_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/time/monotonic_clock.h"

namespace brimtone {
namespace {

using namespace std::chrono_literals;

// What the keeper did with the device, kept where the test still reads it once the output is gone.
struct DeviceCalls {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> library_stops{0};
};

// A device that starts at rest, whose opens wait until the test answers them.
class HeldDevice final : public DeviceToneOutput {
public:
    HeldDevice(Clock& clock, DeviceCalls& calls) : DeviceToneOutput(clock, nullptr, nullptr), calls_(calls)
    {
        start_keeper();
    }
    ~HeldDevice() override { finish(); }
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    void answer()
    {
        {
            std::lock_guard lock(mutex_);
            answered_ = true;
        }
        changed_.notify_all();
    }
    bool opening_within(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return opening_; });
    }

private:
    bool open_device(std::string& /*why*/) override
    {
        {
            std::unique_lock lock(mutex_);
            opening_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return answered_; });
        }
        ++calls_.opens;
        begin_stream();
        return true;
    }
    void close_device() override
    {
        ++calls_.closes;
        end_stream();
    }
    void rest_device() override
    {
        close_device();
        set_state(State::resting);
        ask_again_if_changes_wait();
    }
    bool wake_device(std::string& why) override { return open_device(why); }
    bool device_failed() override { return false; }
    bool restart_library(std::string& /*why*/) override { return true; }
    void stop_library() override { ++calls_.library_stops; }

    DeviceCalls& calls_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool opening_ = false;
    bool answered_ = false;
};

SpeakerChange tone_soon(const Clock& clock) { return {clock.now() + kTimerHz / 100, 1193}; }

TEST(DeviceKeeper, AtRestTheDeviceIsLetGoOfOnceAndNothingHoldsTheEnd)
{
    MonotonicClock clock;
    DeviceCalls calls;
    {
        HeldDevice device(clock, calls);
        device.fall_silent();
        EXPECT_FALSE(device.held_up());
        EXPECT_EQ(device.end_note(), "");
        EXPECT_EQ(calls.closes, 1);
        EXPECT_EQ(calls.library_stops, 1);
    }
    // The destructor finds the device let go of already.
    EXPECT_EQ(calls.closes, 1);
    EXPECT_EQ(calls.library_stops, 1);
    EXPECT_EQ(calls.opens, 0);
}

TEST(DeviceKeeper, AnOpenThatDoesNotEndHoldsTheEndOnlyForTheLimitAndIsLetGoOfWhenItEnds)
{
    MonotonicClock clock;
    DeviceCalls calls;
    {
        HeldDevice device(clock, calls);
        device.schedule(tone_soon(clock));
        ASSERT_TRUE(device.opening_within(10s)) << "the keeper did not wake the device for the tone";
        // Should the end wait for the open, the open ends here, well past the limit.
        std::promise<void> ended;
        std::thread late_answer([&device, end = ended.get_future()] {
            end.wait_for(5s);
            device.answer();
        });
        const auto asked = std::chrono::steady_clock::now();
        device.fall_silent();
        const auto waited = std::chrono::steady_clock::now() - asked;
        EXPECT_TRUE(device.held_up());
        EXPECT_LT(waited, 2s) << "the end waited for the open";
        EXPECT_GE(waited, DeviceToneOutput::kLetGoLimit);
        EXPECT_EQ(device.end_note(), "the sound device stopped answering; later tones were silent.");
        ended.set_value();
        late_answer.join();
        // The destructor waits for the keeper, which lets go of the device it opened at last.
    }
    EXPECT_EQ(calls.opens, 1);
    EXPECT_EQ(calls.closes, 1);
    EXPECT_EQ(calls.library_stops, 1);
}

} // namespace
} // namespace brimtone
