#pragma once

#include "remoting/externalview.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An ExternalView that records every callback with the thread it ran on, keeps
// the frames it was handed, and lets a test wait for a callback.
class RecordingView final : public remoting::embedded::ExternalView
{
public:
    struct Call
    {
        std::string name;
        std::thread::id thread;
        std::vector<long long> numbers;
        std::string text;
    };

    explicit RecordingView(std::thread::id caller = std::this_thread::get_id()) : m_caller(caller) {}
    // Every OnFrame takes this long, as a view that paints slowly; set before Connect.
    void setFrameDelay(std::chrono::milliseconds delay) { m_frameDelay = delay; }
    // How many of the newest frames stay alive (64 unless set); set before Connect.
    void setFramesKept(std::size_t count) { m_framesKept = count; }

    void OnConnected() override { add({"connected", {}, {}, {}}); }
    void OnDisconnected(remoting::embedded::RErrorCode error) override { add({"disconnected", {}, {error}, {}}); }
    void OnRouteChanged(remoting::embedded::RRouteType type) override { add({"route", {}, {type}, {}}); }
    void OnFrame(remoting::embedded::DesktopFrame* frame) override;
    void OnCursorShape(remoting::embedded::CursorShape* shape) override;
    void OnClipboardEvent(const remoting::embedded::ClipboardEventParams& params) override
    {
        add({"clipboard", {}, {params.format}, params.text});
    }
    void OnDesktopSize(std::uint32_t width, std::uint32_t height, std::uint32_t dpiX, std::uint32_t dpiY) override
    {
        add({"desktop_size", {}, {width, height, dpiX, dpiY}, {}});
    }
    void OnAudioPlayerReset(std::uint32_t rate, std::uint32_t channels, std::uint32_t sampleSize,
                            std::uint32_t frameMs, std::uint32_t bufferSize) override
    {
        add({"audio_player_reset", {}, {rate, channels, sampleSize, frameMs, bufferSize}, {}});
    }
    void OnSelectScreen(bool success, std::int32_t total) override
    {
        add({"select_screen", {}, {success ? 1 : 0, total}, {}});
    }

    // Waits for the first call named `name` that passes `accept`; returns a
    // copy, or a call with an empty name.
    Call waitFor(const std::string& name, const std::function<bool(const Call&)>& accept = {},
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Waits until `n` calls named `name` have come.
    bool waitForCount(const std::string& name, int n,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    int count(const std::string& name) const;
    std::vector<Call> calls() const;
    // Any call on the thread that called Connect.
    bool calledOnCaller() const;
    // The newest frame handed over, still owned by the view.
    std::shared_ptr<remoting::embedded::DesktopFrame> lastFrame() const;
    std::vector<std::shared_ptr<remoting::embedded::DesktopFrame>> frames() const;

private:
    void add(Call call);

    const std::thread::id m_caller;
    std::chrono::milliseconds m_frameDelay{0};
    std::size_t m_framesKept = 64;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::vector<std::shared_ptr<remoting::embedded::DesktopFrame>> m_frames;
};
