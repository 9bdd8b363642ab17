// A running device (a window, `lxdev serve`) answers other lxdev commands through a Unix socket in its
// image folder. A request is one session line; the answer is framed as `ok|png|error LENGTH\n` and LENGTH
// bytes (the session's output, a screenshot's PNG bytes, or why the line failed).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli.h"

namespace lxdev {

// The longest request line a server reads, and the largest answer a client takes.
inline constexpr size_t kMaxRequestBytes = 64 * 1024;
inline constexpr size_t kMaxReplyBytes = 64 * 1024 * 1024;

std::filesystem::path ServeSocketPath(const std::filesystem::path& image);

// Listens on the image's socket (mode 0600, the owner's connections only) and carries out each request on
// the device, on the thread that drives it, so that a request never drives the device beside another.
class DeviceServer {
  public:
    // A CommandError when a live server already owns the socket (a stale one is removed).
    DeviceServer(lx::Device& device, const std::filesystem::path& image);
    ~DeviceServer();  // stops listening and removes the socket
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Carries out the request that is waiting, if any; called by the thread that drives the device.
    void RunPending();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Fails (a CommandError) when a live server owns the image's socket; removes a stale socket.
void CheckNoServer(const std::filesystem::path& image);

struct RemoteReply {
    enum class Kind { Ok, Png, Error } kind = Kind::Error;
    std::string body;
};

// A connection to the device that serves the image.
class RemoteDevice {
  public:
    // nullptr when no device serves the image.
    static std::unique_ptr<RemoteDevice> Connect(const std::filesystem::path& image);
    ~RemoteDevice();
    RemoteDevice(const RemoteDevice&) = delete;
    RemoteDevice& operator=(const RemoteDevice&) = delete;

    // Sends one line and waits for its answer; a broken connection is a CommandError.
    RemoteReply Request(std::string_view line);

  private:
    explicit RemoteDevice(int fd) : fd_(fd) {}
    int fd_;
};

// Runs one session line on the device that serves the image, or else on a fresh boot of the image, and
// prints what it answers. A screenshot's PNG is written to screenshotFile on this side.
int RunDeviceLine(Invocation& inv, const std::string& line, const std::string& what,
                  const std::optional<std::string>& screenshotFile = std::nullopt);

}  // namespace lxdev
