#pragma once

#include "remoting/externalview.h"
#include "remoting/records.h"

#include <cstdint>

namespace remoting::embedded {

// The process-wide remoting client. Call it from one thread (the embedding
// program's GUI thread); it answers through the ExternalView given to Connect.
class EmbeddedClient
{
public:
    // The live client, made on first use. Deleting it ends any session (its
    // OnDisconnected still comes), joins the library's threads, so that no
    // callback runs after the delete returns, and lets the next GetInstance
    // make a new client.
    static EmbeddedClient* GetInstance();

    virtual ~EmbeddedClient() = default;
    // Starts a session and returns at once; false when it cannot start (no
    // view, or a session of this client is still running). Once accepted, the
    // outcome comes as OnConnected or OnDisconnected. The view must outlive the
    // session's OnDisconnected.
    virtual bool Connect(const ConnectionParams& params, const InitialVideoParams& video,
                         ExternalView* view) = 0;
    // Ends the session; its OnDisconnected(END_SESSION) follows unless the
    // session had already ended.
    virtual void Disconnect() = 0;
    virtual void SetVideoControl(const VideoControlParams& params) = 0;
    virtual void SetAudioControl(const AudioControlParams& params) = 0;
    // Coordinates in the pixels of the frames; button 1 left, 2 middle, 3 right.
    virtual void SendMouseEvent(std::int32_t x, std::int32_t y, std::int32_t wheel_x, std::int32_t wheel_y,
                                std::int32_t button, bool pressed) = 0;
    // A set-1 scan code; extended keys as 0xE0xx.
    virtual void SendKeyEvent(std::uint16_t key_code, bool pressed) = 0;
    virtual void SendSpecialKey(std::uint32_t key, bool pressed) = 0;
    virtual void SendCtrlAltDel() = 0;
    virtual void LockSession() = 0;
    virtual void SendClipboardEvent(const ClipboardEventParams& params) = 0;
    // Zero-based screen index, or -1 for the whole desktop; OnSelectScreen answers.
    virtual void SelectScreen(std::int32_t screen) = 0;
};

} // namespace remoting::embedded
