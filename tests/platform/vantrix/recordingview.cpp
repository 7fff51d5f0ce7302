#include "recordingview.h"

#include <cstdint>

void RecordingView::add(Call call)
{
    call.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
    m_changed.notify_all();
}

void RecordingView::OnFrame(remoting::embedded::DesktopFrame* frame)
{
    std::shared_ptr<remoting::embedded::DesktopFrame> owned(frame);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Older frames stay alive: their pixels must not change under the holder.
        if (m_frames.size() < m_framesKept)
            m_frames.push_back(owned);
        else if (!m_frames.empty())
            m_frames.back() = owned;
    }
    // The pixels' address last: it tells which buffer the library filled.
    add({"frame",
         {},
         {owned->width(), owned->height(), owned->stride(),
          static_cast<long long>(reinterpret_cast<std::uintptr_t>(owned->data()))},
         {}});
    if (m_frameDelay.count() > 0)
        std::this_thread::sleep_for(m_frameDelay);
}

void RecordingView::OnCursorShape(remoting::embedded::CursorShape* shape)
{
    std::unique_ptr<remoting::embedded::CursorShape> owned(shape);
    const std::uint8_t* p = owned->data();
    const std::size_t size = std::size_t(owned->width()) * owned->height() * 4;
    add({"cursor",
         {},
         {owned->width(), owned->height(), owned->hotspot_x(), owned->hotspot_y()},
         std::string(reinterpret_cast<const char*>(p), size)});
}

RecordingView::Call RecordingView::waitFor(const std::string& name, const std::function<bool(const Call&)>& accept,
                                           std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Call found;
    m_changed.wait_for(lock, timeout, [&] {
        for (const Call& call : m_calls) {
            if (call.name == name && (!accept || accept(call))) {
                found = call;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool RecordingView::waitForCount(const std::string& name, int n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        int seen = 0;
        for (const Call& call : m_calls)
            seen += call.name == name;
        return seen >= n;
    });
}

int RecordingView::count(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Call& call : m_calls)
        n += call.name == name;
    return n;
}

std::vector<RecordingView::Call> RecordingView::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

bool RecordingView::calledOnCaller() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Call& call : m_calls) {
        if (call.thread == m_caller)
            return true;
    }
    return false;
}

std::shared_ptr<remoting::embedded::DesktopFrame> RecordingView::lastFrame() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.empty() ? nullptr : m_frames.back();
}

std::vector<std::shared_ptr<remoting::embedded::DesktopFrame>> RecordingView::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}
