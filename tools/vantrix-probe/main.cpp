// Drives one remote session through the remoting library's public headers and
// prints every callback as a JSON line; commands come one a line on standard
// input. For trying a device side by hand and for tests of whole processes.
//
//   vantrix-probe --peer JID --token TOKEN [--host H] [--port P] [--password P]
//                 [--save-frame FILE]  (saves the first frame as PNG, then goes on)
// Commands: mouse X Y WX WY BUTTON PRESSED | key CODE PRESSED | special KEY PRESSED |
//           cad | lock | clipboard TEXT | select N | video A B C | audio 0|1 |
//           save FILE | disconnect | quit

#include "remoting/embeddedclient.h"
#include "remoting/logging.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using namespace remoting::embedded;

namespace {

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The QImage wraps the frame's pixels without copying them, using the frame's own stride, so the
// frame must outlive the image. It does, since saving finishes inside this call.
bool saveFrame(const DesktopFrame& frame, const std::string& path)
{
    const QImage image(frame.data(), frame.width(), frame.height(), frame.stride(), QImage::Format_RGB32);
    return image.save(QString::fromStdString(path), "PNG");
}

// Callbacks may arrive on the library's threads, and every printed line tells whether it ran on
// the thread that called Connect. m_printMutex keeps output lines whole, while m_mutex guards the
// ended flag and the last frame.
class ProbeView final : public ExternalView
{
public:
    ProbeView(std::thread::id caller, std::string savePath) : m_caller(caller), m_savePath(std::move(savePath)) {}

    void OnConnected() override { print("connected", ""); }
    void OnDisconnected(RErrorCode error) override
    {
        // The flag is set under the mutex before the notification, so waitEnded cannot miss the
        // end even if it starts waiting late.
        print("disconnected", "\"reason\":" + std::to_string(error));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_endedCondition.notify_all();
    }
    void OnRouteChanged(RRouteType type) override { print("route", "\"type\":" + std::to_string(type)); }
    void OnFrame(DesktopFrame* frame) override
    {
        // The view owns each frame it is given. The frame is kept as the last one, which deletes
        // the frame it replaces.
        std::unique_ptr<DesktopFrame> owned(frame);
        const int count = ++m_frames;
        std::string saved;
        // Only the first frame can be saved. Lines appear for frame 1 and then for frames 100, 200
        // and so on; frames 2 to 99 print nothing.
        if (count == 1 && !m_savePath.empty())
            saved = ",\"saved\":" + std::string(saveFrame(*owned, m_savePath) ? "true" : "false");
        // A line per frame would drown the rest; the first and every hundredth.
        if (count == 1 || count % 100 == 0)
            print("frame", "\"count\":" + std::to_string(count) + ",\"width\":" + std::to_string(owned->width()) +
                               ",\"height\":" + std::to_string(owned->height()) + saved);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the newest frame is kept, ready for the save command.
        m_last = std::move(owned);
    }
    void OnCursorShape(CursorShape* shape) override
    {
        // The cursor shape is owned here and deleted as soon as its line is printed.
        std::unique_ptr<CursorShape> owned(shape);
        print("cursor", "\"width\":" + std::to_string(owned->width()) + ",\"height\":" +
                            std::to_string(owned->height()) + ",\"hotspot_x\":" + std::to_string(owned->hotspot_x()) +
                            ",\"hotspot_y\":" + std::to_string(owned->hotspot_y()));
    }
    void OnClipboardEvent(const ClipboardEventParams& params) override
    {
        // The format is printed as a number; the text goes through jsonText.
        print("clipboard", "\"format\":" + std::to_string(params.format) + ",\"text\":" + jsonText(params.text));
    }
    void OnDesktopSize(std::uint32_t width, std::uint32_t height, std::uint32_t dpi_x, std::uint32_t dpi_y) override
    {
        print("desktop_size", "\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                                  ",\"dpi_x\":" + std::to_string(dpi_x) + ",\"dpi_y\":" + std::to_string(dpi_y));
    }
    void OnAudioPlayerReset(std::uint32_t rate, std::uint32_t channels, std::uint32_t sampleSize,
                            std::uint32_t frameMs, std::uint32_t bufferSize) override
    {
        print("audio_player_reset", "\"rate\":" + std::to_string(rate) + ",\"channels\":" + std::to_string(channels) +
                                        ",\"sample_size\":" + std::to_string(sampleSize) + ",\"frame_ms\":" +
                                        std::to_string(frameMs) + ",\"buffer_size\":" + std::to_string(bufferSize));
    }
    void OnSelectScreen(bool success, std::int32_t total) override
    {
        print("select_screen",
              std::string("\"success\":") + (success ? "true" : "false") + ",\"total\":" + std::to_string(total));
    }

    // Fails when no frame has arrived yet or when the PNG cannot be written.
    bool save(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last && saveFrame(*m_last, path);
    }
    // Waits with no timeout, so main can only finish once OnDisconnected has been called.
    void waitEnded()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_endedCondition.wait(lock, [this] { return m_ended; });
    }

    // fields must already be a JSON fragment; a comma is added only when it is non-empty.
    // print("connected", "") on the calling thread gives
    // {"event":"connected","caller_thread":true}. Flushing lets a reading process see each line at
    // once.
    void print(const std::string& event, const std::string& fields)
    {
        const bool onCaller = std::this_thread::get_id() == m_caller;
        std::lock_guard<std::mutex> lock(m_printMutex);
        std::printf("{\"event\":\"%s\",\"caller_thread\":%s%s%s}\n", event.c_str(), onCaller ? "true" : "false",
                    fields.empty() ? "" : ",", fields.c_str());
        std::fflush(stdout);
    }

private:
    const std::thread::id m_caller;
    const std::string m_savePath;
    // Atomic because frames are counted outside the mutex.
    std::atomic<int> m_frames{0};
    std::mutex m_printMutex;
    std::mutex m_mutex;
    std::condition_variable m_endedCondition;
    bool m_ended = false;
    std::unique_ptr<DesktopFrame> m_last;
};

// "-" gives a null pointer. "1" or "true" gives true, and any other word gives false. "video 1 -
// 0" therefore passes true, null and false.
std::shared_ptr<bool> flag(const std::string& word)
{
    if (word == "-")
        return nullptr;
    return std::make_shared<bool>(word == "1" || word == "true");
}

int usage()
{
    std::fprintf(stderr, "usage: vantrix-probe --peer JID --token TOKEN [--host H] [--port P] [--password P] "
                         "[--save-frame FILE] [--log FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // These defaults hold unless an option below replaces them. --peer has no default and is
    // required.
    ConnectionParams params;
    params.server_host = "xmpp.example.test";
    params.port = 443;
    params.password = "wplonk47";
    params.mode = 2;
    params.own_jid = "probe@example.test";
    params.network_flags = 7;
    std::string savePath;
    // Every option takes a value, so a trailing option with no value ends in the usage text. A
    // --peer value without "/" gets the loxi-remoting resource: dev@x becomes dev@x/loxi-remoting.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--peer")
            params.peer_jid = value.find('/') == std::string::npos ? value + "/loxi-remoting" : value;
        else if (option == "--token")
            params.token = value;
        else if (option == "--host")
            params.server_host = value;
        else if (option == "--port")
            params.port = std::atoi(value.c_str());
        else if (option == "--password")
            params.password = value;
        else if (option == "--save-frame")
            savePath = value;
        else if (option == "--log") {
            // Each byte becomes one wide character, which matches the path only when it is ASCII.
            // Logging starts as soon as --log is parsed, before --peer is checked.
            const std::wstring path(value.begin(), value.end());
            remoting::logging::InitClientLogging(-2, path.c_str());
        } else
            return usage();
    }
    if (params.peer_jid.empty())
        return usage();

    ProbeView view(std::this_thread::get_id(), savePath);
    // main deletes the client itself, both on the refused path and after the session has ended.
    EmbeddedClient* client = EmbeddedClient::GetInstance();
    InitialVideoParams video;
    video.apply = true;
    // A refused Connect exits with 1, unlike the usage errors, which exit with 2.
    if (!client->Connect(params, video, &view)) {
        std::fprintf(stderr, "vantrix-probe: Connect was refused\n");
        delete client;
        return 1;
    }
    std::string line;
    // Commands are read until end of input or quit; both lead to the same disconnect and wait
    // below. Missing numbers in a command leave their zero defaults.
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "mouse") {
            int x = 0, y = 0, wx = 0, wy = 0, button = 0, pressed = 0;
            words >> x >> y >> wx >> wy >> button >> pressed;
            client->SendMouseEvent(x, y, wx, wy, button, pressed != 0);
        } else if (command == "key" || command == "special") {
            unsigned code = 0;
            int pressed = 0;
            // The key code is read as hexadecimal and the pressed flag as decimal, so "key 41 1"
            // sends code 0x41 as pressed.
            words >> std::hex >> code >> std::dec >> pressed;
            if (command == "key")
                client->SendKeyEvent(static_cast<std::uint16_t>(code), pressed != 0);
            else
                client->SendSpecialKey(code, pressed != 0);
        } else if (command == "cad") {
            client->SendCtrlAltDel();
        } else if (command == "lock") {
            client->LockSession();
        } else if (command == "clipboard") {
            ClipboardEventParams clipboard;
            // The text is everything after the 10 characters "clipboard " on the line, inner
            // spaces included: "clipboard hi there" sends "hi there".
            clipboard.text = line.size() > 10 ? line.substr(10) : std::string();
            client->SendClipboardEvent(clipboard);
        } else if (command == "select") {
            int screen = 0;
            words >> screen;
            client->SelectScreen(screen);
        } else if (command == "video") {
            std::string a, b, c;
            words >> a >> b >> c;
            client->SetVideoControl({flag(a), flag(b), flag(c)});
        } else if (command == "audio") {
            std::string on;
            words >> on;
            client->SetAudioControl({flag(on)});
        } else if (command == "save") {
            std::string path;
            words >> path;
            // The answer goes out as its own JSON line, with caller_thread true because it runs on
            // the main thread.
            view.print("save", std::string("\"ok\":") + (view.save(path) ? "true" : "false"));
        } else if (command == "disconnect") {
            // The loop keeps going after a disconnect, so later commands are still passed to the
            // client.
            client->Disconnect();
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::fprintf(stderr, "vantrix-probe: unknown command %s\n", command.c_str());
        }
    }
    // Disconnect is called again even after an earlier disconnect command. The client is deleted
    // only after OnDisconnected has run, and the view, a local, outlives it.
    client->Disconnect();
    view.waitEnded();
    delete client;
    // The exit line is always the last line printed after a Connect that succeeded.
    view.print("exit", "");
    return 0;
}
