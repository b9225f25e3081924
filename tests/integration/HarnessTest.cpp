#include <gtest/gtest.h>

#include <signal.h>

#include "support/DBusSession.h"
#include "support/ServiceProcess.h"

namespace kadenzo::testing {
namespace {

TEST(HarnessTest, ServiceProcessIsStoppedByPid) {
  ServiceProcess::Options options;
  options.argv = {"sleep", "600"};
  std::string error;
  auto process = ServiceProcess::start(options, &error);
  ASSERT_TRUE(process) << error;
  const pid_t pid = process->pid();
  EXPECT_TRUE(process->isRunning());
  process->stop();
  EXPECT_FALSE(process->isRunning());
  EXPECT_NE(kill(pid, 0), 0) << "the process is gone";
}

TEST(HarnessTest, CommandsReportTheirExitCodeAndOutput) {
  const auto ok = runCommand({"sh", "-c", "echo hello; exit 3"});
  EXPECT_EQ(ok.exitCode, 3);
  EXPECT_EQ(ok.output, "hello\n");
  EXPECT_EQ(runCommand({"no-such-program-here"}).exitCode, -1);
}

TEST(HarnessTest, PrivateSessionBusAnswers) {
  std::string error;
  auto bus = DBusSession::start(&error);
  ASSERT_TRUE(bus) << error;
  const auto reply = runCommand({"dbus-send", "--bus=" + bus->address(), "--print-reply",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.GetId"});
  EXPECT_EQ(reply.exitCode, 0) << reply.output;
}

}  // namespace
}  // namespace kadenzo::testing
