// The socket of a running device: the server side, run by the window and `lxdev serve`, and the client
// side that lxdev's device commands try before they boot the image themselves.

#include "serve.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "display/session.h"
#include "gdi/surface.h"

namespace lxdev {

namespace {

namespace fs = std::filesystem;

// A client that stays silent this long loses its connection, so that it cannot hold the device's socket.
constexpr int kIdleClientMs = 60000;

// The address of the device's socket. A Unix socket address holds a path of at most 107 bytes; a socket
// deeper than that is named through its folder, opened here: /proc/self/fd/N/lxdev.sock is the same file,
// so the socket stays in the image folder with its owner-only mode.
class SocketAddress {
  public:
    explicit SocketAddress(const fs::path& socket) {
        addr_.sun_family = AF_UNIX;
        std::string path = socket.string();
        if (path.size() >= sizeof addr_.sun_path) {
            dirFd_ = open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd_ < 0)
                throw CommandError("cannot reach the folder of the device's socket " + socket.string() +
                                   ": " + std::strerror(errno));
            path = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + socket.filename().string();
            struct stat st{};
            if (path.size() >= sizeof addr_.sun_path ||
                stat(("/proc/self/fd/" + std::to_string(dirFd_)).c_str(), &st) != 0)
                throw CommandError("the device's socket path is too long for a Unix socket (" +
                                   std::to_string(socket.string().size()) + " bytes, at most " +
                                   std::to_string(sizeof addr_.sun_path - 1) +
                                   ", and /proc is not there to shorten it): " + socket.string());
        }
        std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
    }
    ~SocketAddress() {
        if (dirFd_ >= 0) close(dirFd_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    const sockaddr* Addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t Size() const { return sizeof addr_; }

  private:
    sockaddr_un addr_{};
    int dirFd_ = -1;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

std::string Frame(const char* kind, std::string_view body) {
    return std::string(kind) + " " + std::to_string(body.size()) + "\n" + std::string(body);
}

// Answers with an error and ends the connection; what the client still sends is read away for a moment
// first, as closing with it unread would reset the connection before the client read why.
void Refuse(int fd, std::string_view why) {
    if (!WriteAll(fd, Frame("error", why))) return;
    shutdown(fd, SHUT_WR);
    char chunk[4096];
    size_t drained = 0;
    pollfd p{fd, POLLIN, 0};
    while (drained < kMaxRequestBytes && poll(&p, 1, 1000) > 0) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        drained += size_t(n);
    }
}

// The screen as PNG bytes, encoded into an anonymous memory file so that no path is involved.
std::optional<std::string> PngBytes(const lx::gdi::Surface& screen) {
    int fd = memfd_create("lxdev-screenshot", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    if (lx::gdi::WritePng(screen, "/proc/self/fd/" + std::to_string(fd))) {
        std::string out;
        char chunk[65536];
        off_t at = 0;
        ssize_t n;
        while ((n = pread(fd, chunk, sizeof chunk, at)) > 0) {
            out.append(chunk, size_t(n));
            at += n;
        }
        if (n == 0) bytes = std::move(out);
    }
    close(fd);
    return bytes;
}

// Is something listening on the socket? A socket file nobody listens on is left by a server that died.
bool Live(const fs::path& socket) {
    SocketAddress addr(socket);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool live = connect(fd, addr.Addr(), addr.Size()) == 0;
    close(fd);
    return live;
}

}  // namespace

fs::path ServeSocketPath(const fs::path& image) {
    return image / "lxdev.sock";
}

void CheckNoServer(const fs::path& image) {
    const fs::path socket = ServeSocketPath(image);
    struct stat st{};
    if (lstat(socket.c_str(), &st) != 0) return;
    if (!S_ISSOCK(st.st_mode))
        throw CommandError(socket.string() + " is in the way of the device's socket and is not a socket; "
                           "move it away");
    if (Live(socket))
        throw CommandError("the device is already running and serving " + socket.string() +
                           "; drive it with lxdev commands, or close it first");
    if (unlink(socket.c_str()) != 0 && errno != ENOENT)
        throw CommandError("cannot remove the stale socket " + socket.string() + ": " + std::strerror(errno));
}

// ---- the server ----

struct DeviceServer::State {
    lx::Device& device;
    fs::path socket;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;

    // The one request waiting for the driving thread, and its answer.
    std::mutex mu;
    std::condition_variable cv;
    std::function<void()> job;
    bool jobDone = false;
    bool stopping = false;

    explicit State(lx::Device& d) : device(d) {}

    // Hands fn to the driving thread and waits until it ran; false when the server stops first.
    bool OnDriver(std::function<void()> fn) {
        std::unique_lock lock(mu);
        if (stopping) return false;
        job = std::move(fn);
        jobDone = false;
        cv.wait(lock, [&] { return jobDone || stopping; });
        return jobDone;
    }

    // Waits for fd to be readable; false when the server stops or the client stayed silent too long.
    bool WaitReadable(int fd, int timeoutMs) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        for (;;) {
            int n = poll(p, 2, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP));
        }
    }

    void Serve(int fd) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
            Refuse(fd, "this device answers only its owner's requests");
            return;
        }
        // One session per connection: a client's `sounds` sees what played since its own last one.
        std::ostringstream out;
        std::optional<std::string> png;
        lx::display::SessionOptions options;
        options.takeScreenshot = [&png](const lx::gdi::Surface& screen, const std::string&) {
            png = PngBytes(screen);
            return png.has_value();
        };
        std::unique_ptr<lx::display::Session> session;
        std::string pending;
        for (;;) {
            size_t nl;
            while ((nl = pending.find('\n')) == std::string::npos) {
                if (pending.size() > kMaxRequestBytes) {
                    Refuse(fd, "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
                    return;
                }
                if (!WaitReadable(fd, kIdleClientMs)) return;
                char chunk[4096];
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                pending.append(chunk, size_t(n));
            }
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.size() > kMaxRequestBytes) {
                Refuse(fd, "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
                return;
            }
            lx::display::SessionResult result;
            png.reset();
            bool ran = OnDriver([&] {
                if (!session) session = std::make_unique<lx::display::Session>(device, out, options);
                result = session->RunLine(line);
            });
            if (!ran) {
                WriteAll(fd, Frame("error", "the device is shutting down"));
                return;
            }
            std::string text = out.str();
            out.str("");
            std::string reply = !result.ok ? Frame("error", text + result.error)
                                : png      ? Frame("png", *png)
                                           : Frame("ok", text);
            if (!WriteAll(fd, reply)) return;
        }
    }

    void Listen() {
        for (;;) {
            pollfd p[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            int n = poll(p, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (p[1].revents & POLLIN)) return;
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Serve(fd);
            close(fd);
        }
    }
};

DeviceServer::DeviceServer(lx::Device& device, const fs::path& image) : state_(std::make_unique<State>(device)) {
    CheckNoServer(image);
    State& s = *state_;
    s.socket = ServeSocketPath(image);
    SocketAddress addr(s.socket);
    s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenFd < 0) throw CommandError(std::string("cannot make the device's socket: ") + std::strerror(errno));
    // Created with no rights for others from the start, not narrowed afterwards.
    mode_t old = umask(0177);
    int bound = bind(s.listenFd, addr.Addr(), addr.Size());
    int bindError = errno;
    umask(old);
    if (bound != 0 || chmod(s.socket.c_str(), 0600) != 0 || listen(s.listenFd, 8) != 0) {
        close(s.listenFd);
        throw CommandError("cannot listen on " + s.socket.string() + ": " +
                           std::strerror(bound != 0 ? bindError : errno));
    }
    if (pipe2(s.stopPipe, O_CLOEXEC) != 0) {
        close(s.listenFd);
        unlink(s.socket.c_str());
        throw CommandError(std::string("cannot start the device's server: ") + std::strerror(errno));
    }
    s.thread = std::thread([&s] { s.Listen(); });
    // A command that cannot open the image while it is served is told why and what to do.
    device.NoteUse("runs it in a window or as a server (lxdev window or lxdev serve): close that first");
}

DeviceServer::~DeviceServer() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mu);
        s.stopping = true;
    }
    s.cv.notify_all();
    char b = 1;
    (void)!write(s.stopPipe[1], &b, 1);
    s.thread.join();
    close(s.listenFd);
    close(s.stopPipe[0]);
    close(s.stopPipe[1]);
    unlink(s.socket.c_str());
    s.device.NoteUse("");
}

void DeviceServer::RunPending() {
    State& s = *state_;
    std::function<void()> job;
    {
        std::lock_guard lock(s.mu);
        if (!s.job || s.jobDone) return;
        job = s.job;
    }
    job();
    {
        std::lock_guard lock(s.mu);
        s.job = nullptr;
        s.jobDone = true;
    }
    s.cv.notify_all();
}

// ---- the client ----

std::unique_ptr<RemoteDevice> RemoteDevice::Connect(const fs::path& image) {
    const fs::path socket = ServeSocketPath(image);
    struct stat st{};
    if (lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    SocketAddress addr(socket);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (connect(fd, addr.Addr(), addr.Size()) != 0) {
        close(fd);
        return nullptr;  // a stale socket: the image is booted here as if it was not there
    }
    return std::unique_ptr<RemoteDevice>(new RemoteDevice(fd));
}

RemoteDevice::~RemoteDevice() {
    close(fd_);
}

RemoteReply RemoteDevice::Request(std::string_view line) {
    if (line.find('\n') != std::string_view::npos || line.size() > kMaxRequestBytes)
        throw CommandError("a request to the running device is one line of at most " +
                           std::to_string(kMaxRequestBytes) + " bytes");
    if (!WriteAll(fd_, std::string(line) + "\n"))
        throw CommandError("the running device closed the connection");
    std::string got;
    auto fill = [&](size_t want) {
        while (got.size() < want) {
            char chunk[65536];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw CommandError("the running device closed the connection");
            got.append(chunk, size_t(n));
        }
    };
    size_t nl;
    while ((nl = got.find('\n')) == std::string::npos) {
        if (got.size() > 64) throw CommandError("the running device answered something that is no answer");
        fill(got.size() + 1);
    }
    std::string head = got.substr(0, nl);
    size_t space = head.find(' ');
    RemoteReply reply;
    std::string kind = head.substr(0, space);
    if (kind == "ok")
        reply.kind = RemoteReply::Kind::Ok;
    else if (kind == "png")
        reply.kind = RemoteReply::Kind::Png;
    else if (kind != "error")
        throw CommandError("the running device answered something that is no answer");
    size_t length = 0;
    try {
        length = space == std::string::npos ? SIZE_MAX : std::stoull(head.substr(space + 1));
    } catch (const std::exception&) {
        length = SIZE_MAX;
    }
    if (length > kMaxReplyBytes) throw CommandError("the running device's answer is too long");
    fill(nl + 1 + length);
    reply.body = got.substr(nl + 1, length);
    return reply;
}

int RunDeviceLine(Invocation& inv, const std::string& line, const std::string& what,
                  const std::optional<std::string>& screenshotFile) {
    if (screenshotFile) CheckHostTarget(inv, *screenshotFile);
    if (auto remote = RemoteDevice::Connect(inv.image)) {
        RemoteReply reply = remote->Request(line);
        if (reply.kind == RemoteReply::Kind::Error) {
            // What the line printed before it failed comes first; the last line of the body says why.
            size_t cut = reply.body.rfind('\n');
            if (cut != std::string::npos) std::fwrite(reply.body.data(), 1, cut + 1, stdout);
            throw CommandError(what + ": " + reply.body.substr(cut == std::string::npos ? 0 : cut + 1));
        }
        if (reply.kind == RemoteReply::Kind::Png) {
            if (!screenshotFile) throw CommandError(what + ": the running device sent a picture unasked");
            WriteHostOutput(inv, *screenshotFile, reply.body);
            return 0;
        }
        std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
        return 0;
    }
    auto device = OpenDevice(inv);
    if (!ReportRun(device->Boot(), "boot")) throw CommandError("boot did not finish");
    std::fflush(stdout);
    lx::display::SessionOptions options;
    std::optional<std::string> png;
    options.takeScreenshot = [&png](const lx::gdi::Surface& screen, const std::string&) {
        png = PngBytes(screen);
        return png.has_value();
    };
    lx::display::Session session(*device, std::cout, options);
    lx::display::SessionResult result = session.RunLine(line);
    std::cout.flush();
    FlushRegistry(*device);
    if (!result.ok) throw CommandError(what + ": " + result.error);
    if (png && screenshotFile) WriteHostOutput(inv, *screenshotFile, *png);
    return 0;
}

}  // namespace lxdev
