// End-to-end tests of driving a device while it runs: `lxdev serve` driven by other lxdev processes
// through its socket, and `lxdev session -` fed line by line through a pipe by a program that reads each
// answer before it writes the next line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

namespace fs = std::filesystem;

// An lxdev process with its standard input and output on pipes held by the test.
class LxdevPipe {
  public:
    // Standard error goes to errFile.
    LxdevPipe(const fs::path& image, std::vector<std::string> args, const fs::path& errFile,
              const std::vector<std::string>& extraEnv = {}) {
        const lxdevtest::LxdevSpawnArgs spawn(image, std::move(args), extraEnv);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, spawn.Exe().c_str(), &actions, nullptr, spawn.Argv(), spawn.Envp()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~LxdevPipe() {
        CloseInput();
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    void Write(const std::string& text) {
        ASSERT_EQ(write(toChild_, text.data(), text.size()), ssize_t(text.size()));
    }
    // The next line the process writes (without its newline); empty with a failure after the deadline.
    std::string ReadLine(std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                               std::chrono::steady_clock::now());
            pollfd p{fromChild_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
                ADD_FAILURE() << "no answer in time; so far: " << buffer_;
                return "";
            }
            char chunk[4096];
            ssize_t n = read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) {
                ADD_FAILURE() << "the process closed its output; so far: " << buffer_;
                return "";
            }
            buffer_.append(chunk, size_t(n));
        }
    }
    void Interrupt() {
        if (pid_ > 0) kill(pid_, SIGINT);
    }
    void CloseInput() {
        if (toChild_ >= 0) close(toChild_);
        toChild_ = -1;
    }
    // Everything left on its output and its exit code, once it ended.
    int Finish(std::string* rest) {
        CloseInput();
        char chunk[4096];
        ssize_t n;
        while ((n = read(fromChild_, chunk, sizeof chunk)) > 0) buffer_.append(chunk, size_t(n));
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        *rest = buffer_;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string buffer_;
};

class ServeTest : public lxdevtest::LxdevFixture {
  protected:
    void SetUp() override {
        LxdevFixture::SetUp();
        typer_ = lxdevtest::BuildOutput() / "modules" / "typer.exe";
    }
    // A fresh image holding the display tests' typing program.
    void MakeImage() {
        ASSERT_EQ(Lxdev({"create"}).code, 0);
        ASSERT_EQ(Lxdev({"fs", "put", typer_.string(), "\\Windows\\typer.exe"}).code, 0);
    }
    fs::path Socket() const { return image_ / "lxdev.sock"; }
    // Runs lxdev with args until its output is want, for at most a while: a running device takes in what
    // it was given in its own time.
    lxdevtest::LxdevResult Until(const std::vector<std::string>& args, const std::string& want) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        lxdevtest::LxdevResult r;
        do {
            r = Lxdev(args);
            if (r.code == 0 && r.out == want) break;
            usleep(50000);
        } while (std::chrono::steady_clock::now() < deadline);
        return r;
    }
    fs::path typer_;
};

sockaddr_un Address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// What a process of another user gets for a request on the socket (root is let through the file's mode,
// so only the server's own check stands in its way).
std::string ForeignRequest(const fs::path& path, const std::string& request) {
    int result[2];
    if (pipe(result) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        std::string answer = "connect failed";
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr = Address(path);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                answer.clear();
                (void)!write(fd, request.data(), request.size());
                char chunk[4096];
                ssize_t n;
                while ((n = read(fd, chunk, sizeof chunk)) > 0) answer.append(chunk, size_t(n));
            }
        } else {
            answer = "cannot become another user";
        }
        (void)!write(result[1], answer.data(), answer.size());
        _exit(0);
    }
    close(result[1]);
    std::string answer;
    char chunk[4096];
    ssize_t n;
    while ((n = read(result[0], chunk, sizeof chunk)) > 0) answer.append(chunk, size_t(n));
    close(result[0]);
    waitpid(pid, nullptr, 0);
    return answer;
}

using lxdevtest::PngSize;

TEST_F(ServeTest, ARunningDeviceIsDrivenByOtherLxdevCommands) {
    if (!fs::exists(typer_)) GTEST_SKIP() << "typer.exe is not built";
    MakeImage();
    LxdevPipe server(image_, {"serve"}, dir_ / "serve-err");
    ASSERT_TRUE(server.Started());
    ASSERT_EQ(server.ReadLine(), "serving " + Socket().string() + "; Ctrl-C stops");

    struct stat st{};
    ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // These would wait on the image's lock and fail if they booted the image themselves.
    lxdevtest::LxdevResult r = Lxdev({"run", "\\Windows\\typer.exe"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "started \\Windows\\typer.exe\n");
    r = Lxdev({"type", "Hi", "there!"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Until({"text", "LxTyper"}, "Hi there!\n");
    EXPECT_EQ(r.out, "Hi there!\n") << r.err;
    r = Lxdev({"windows"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("LxTyper"), std::string::npos) << r.out;
    // The typing program notes where the pen went down and up.
    r = Lxdev({"tap", "120", "160"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string typed;
    while ((typed = Lxdev({"text", "LxTyper"}).out).find("u(") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        usleep(50000);
    EXPECT_TRUE(typed.starts_with("Hi there!d(")) << typed;
    r = Lxdev({"screenshot", (dir_ / "shot.png").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(PngSize(lxdevtest::ReadHostFile(dir_ / "shot.png")), std::make_pair(240u, 320u));
    {
        // A session from a pipe reaches the running device too, answering line by line.
        LxdevPipe session(image_, {"session", "-"}, dir_ / "session-err");
        ASSERT_TRUE(session.Started());
        session.Write("text LxTyper\n");
        EXPECT_EQ(session.ReadLine(), typed.substr(0, typed.size() - 1));
        session.Write("clipboard\n");
        EXPECT_EQ(session.ReadLine(), "(no text)");
        std::string rest;
        EXPECT_EQ(session.Finish(&rest), 0) << lxdevtest::ReadHostFile(dir_ / "session-err");
    }
    // A failing request says why, with a failing exit code, and the device goes on serving.
    r = Lxdev({"text", "NoSuchClass"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("text: no window of class 'NoSuchClass'"), std::string::npos) << r.err;
    // A second server on the same image is refused at once.
    r = Lxdev({"serve"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("already running"), std::string::npos) << r.err;
    // Another user cannot reach the socket: its mode lets only the owner in...
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(image_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    EXPECT_EQ(ForeignRequest(Socket(), "type zz\n"), "connect failed");
    // ...and were the mode widened, the server itself refuses what another user asks, and nothing runs.
    fs::permissions(Socket(), fs::perms::all);
    EXPECT_EQ(ForeignRequest(Socket(), "type zz\n"), "error 45\nthis device answers only its owner's requests");
    EXPECT_EQ(Lxdev({"text", "LxTyper"}).out, typed);

    server.Interrupt();
    std::string rest;
    EXPECT_EQ(server.Finish(&rest), 0);
    EXPECT_EQ(rest, "stopped\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Socket())));
}

TEST_F(ServeTest, AnOpenWindowRunsASessionFileSentFromAnotherLxdev) {
    if (!fs::exists(typer_)) GTEST_SKIP() << "typer.exe is not built";
    MakeImage();
    LxdevPipe window(image_, {"window", "--mute"}, dir_ / "window-err", {"SDL_VIDEODRIVER=dummy"});
    ASSERT_TRUE(window.Started());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(fs::symlink_status(Socket())) && std::chrono::steady_clock::now() < deadline)
        usleep(20000);
    ASSERT_TRUE(fs::exists(fs::symlink_status(Socket()))) << lxdevtest::ReadHostFile(dir_ / "window-err");
    fs::create_directory(dir_ / "script");
    lxdevtest::WriteHostFile(dir_ / "script" / "s.txt",
                             "start \\Windows\\typer.exe\n"
                             "type abc\n"
                             "wait 500\n"
                             "text LxTyper\n"
                             "screenshot shot.png\n");
    lxdevtest::LxdevResult r = Lxdev({"session", (dir_ / "script" / "s.txt").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "abc\n");
    // The picture is written by the sending side, beside its script.
    EXPECT_EQ(PngSize(lxdevtest::ReadHostFile(dir_ / "script" / "shot.png")), std::make_pair(240u, 320u));
    // A failing line is named with the script's line number.
    lxdevtest::WriteHostFile(dir_ / "script" / "bad.txt", "windows\nkey NOKEY press\n");
    r = Lxdev({"session", (dir_ / "script" / "bad.txt").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("bad.txt:2: unknown virtual key 'NOKEY'"), std::string::npos) << r.err;
    window.Interrupt();
    std::string rest;
    EXPECT_EQ(window.Finish(&rest), 0);
    EXPECT_EQ(rest, "window closed\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Socket())));
}

TEST_F(ServeTest, AStaleSocketIsPassedOverAndReplaced) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    // A server that died leaves its socket behind with nobody listening.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = Address(Socket());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_TRUE(fs::exists(fs::symlink_status(Socket())));
    // The command boots the image itself.
    lxdevtest::LxdevResult r = Lxdev({"clipboard"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "(no text)\n");
    // A new server takes the socket's place.
    LxdevPipe server(image_, {"serve"}, dir_ / "serve-err");
    ASSERT_TRUE(server.Started());
    ASSERT_EQ(server.ReadLine(), "serving " + Socket().string() + "; Ctrl-C stops");
    r = Lxdev({"clipboard"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "(no text)\n");
    server.Interrupt();
    std::string rest;
    EXPECT_EQ(server.Finish(&rest), 0);
}

TEST_F(ServeTest, SessionFromAPipeAnswersEachLineBeforeTheNextArrives) {
    if (!fs::exists(typer_)) GTEST_SKIP() << "typer.exe is not built";
    MakeImage();
    LxdevPipe session(image_, {"session", "-"}, dir_ / "err");
    ASSERT_TRUE(session.Started());
    // Each query's answer is read before the next line is written: a session that waited for the end of
    // its input would never answer.
    session.Write("start \\Windows\\typer.exe\n# typed in two parts\ntype Hi\ntext LxTyper\n");
    EXPECT_EQ(session.ReadLine(), "Hi");
    session.Write("type  there\ntext LxTyper\n");
    EXPECT_EQ(session.ReadLine(), "Hi there");
    session.Write("button 1\n");
    EXPECT_EQ(session.ReadLine(), "button 1: started \\Windows\\notes.exe");
    std::string rest;
    EXPECT_EQ(session.Finish(&rest), 0);
    EXPECT_EQ(rest, "");
}

TEST_F(ServeTest, SessionFromAPipeStopsAtAFailingLineAndNamesIt) {
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    struct Case {
        std::string line;
        std::string error;
    } cases[] = {
        {"frobnicate", "-:2: unknown command 'frobnicate'"},
        {"tap 10", "-:2: usage: tap X Y"},
        {"tap 10 99999", "-:2: Y 99999 is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LxdevPipe session(image_, {"session", "-"}, dir_ / "err");
        ASSERT_TRUE(session.Started());
        session.Write("clipboard\n" + c.line + "\nclipboard\n");
        std::string rest;
        EXPECT_EQ(session.Finish(&rest), 1);
        // The line before the failure answered; the one after it never ran.
        EXPECT_EQ(rest, "(no text)\n");
        std::string err = lxdevtest::ReadHostFile(dir_ / "err");
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

TEST_F(ServeTest, AnImageFolderDeeperThanASocketAddressHoldsIsServedToo) {
    // A socket address holds at most 107 bytes of path; this test's image has a longer socket path.
    image_ = dir_ / std::string(60, 'a') / std::string(60, 'b') / "device";
    fs::create_directories(image_.parent_path());
    const fs::path socket = Socket();
    ASSERT_GT(socket.string().size(), sizeof(sockaddr_un::sun_path));
    ASSERT_EQ(Lxdev({"create"}).code, 0);
    LxdevPipe server(image_, {"serve"}, dir_ / "serve-err");
    ASSERT_TRUE(server.Started());
    ASSERT_EQ(server.ReadLine(), "serving " + socket.string() + "; Ctrl-C stops")
        << lxdevtest::ReadHostFile(dir_ / "serve-err");
    // The socket is in the image folder, for its owner only.
    struct stat st{};
    ASSERT_EQ(lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The commands reach the running device (booting the image themselves would find it locked).
    lxdevtest::LxdevResult r = Lxdev({"type", "x"});
    EXPECT_EQ(r.code, 0) << r.err;
    r = Lxdev({"windows"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("DesktopExplorerWindow"), std::string::npos) << r.out;
    // A second server on it is refused: the first one is found alive through the long path.
    r = Lxdev({"serve"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("already running"), std::string::npos) << r.err;
    server.Interrupt();
    std::string rest;
    EXPECT_EQ(server.Finish(&rest), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

}  // namespace
