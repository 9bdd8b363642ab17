// lxdev's errors say what is wrong: a program that is not on the device, and an image another lxdev holds
// while it runs the device as a server.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "lxdev_fixture.h"

namespace {

using lxdevtest::Contains;

class MessagesTest : public lxdevtest::LxdevFixture {};

TEST_F(MessagesTest, RunNamesAProgramThatIsNotOnTheDevice) {
    Ok({"create"});
    for (const char* program : {"\\Windows\\nope.exe", "nope.exe"}) {
        lxdevtest::LxdevResult r = Lxdev({"run", program});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err,
                  std::string("lxdev: run: cannot start ") + program + ": it does not exist on the device\n");
    }
}

// `lxdev serve` holds the image; a command that must open the image itself is told who holds it and why.
TEST_F(MessagesTest, AnImageHeldByAServerSaysSoAndHowToFreeIt) {
    Ok({"create"});
    const lxdevtest::LxdevSpawnArgs spawn(image_, {"serve"}, {});
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t server = -1;
    ASSERT_EQ(posix_spawn(&server, spawn.Exe().c_str(), &actions, nullptr, spawn.Argv(), spawn.Envp()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The server's first line says it serves.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    EXPECT_TRUE(line.starts_with("serving ")) << line;

    lxdevtest::LxdevResult r = Lxdev({"uninstall", "Talvero Lexora"});
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err,
              "lxdev: the device is in use by PID " + std::to_string(server) +
                  ", which runs it in a window or as a server (lxdev window or lxdev serve): close that "
                  "first\n");

    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
    close(out[0]);  // kept open until then: the server says when it stops
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Once it is closed, the image is free again and says nothing of a server.
    r = Lxdev({"uninstall", "Talvero Lexora"});
    EXPECT_FALSE(Contains(r.err, "in use")) << r.err;
}

}  // namespace
