#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>

#include "support/DBusSession.h"
#include "support/TempDir.h"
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

// True while `pid` is a process that has not ended (a zombie has ended).
bool processRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return false;
  return state != "Z" && state != "X";
}

// A test program that crashes stops the services it started on its way out, instead of leaving
// them running for hours (a JACK server under one of the harness's names blocks the next tests).
TEST(HarnessTest, ServicesStopWhenTheTestProgramCrashes) {
  TempDir folder("kadenzo-harness");
  const auto pidFile = folder.path() / "service.pid";
  const auto startThenCrash = [&pidFile] {
    ServiceProcess::Options options;
    options.argv = {"sleep", "600"};
    auto process = ServiceProcess::start(options);
    std::ofstream(pidFile) << (process ? process->pid() : 0);
    raise(SIGSEGV);
  };
  EXPECT_DEATH(startThenCrash(), "");
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0) << "the service did not start";
  EXPECT_TRUE(waitUntil([pid] { return !processRuns(pid); }, std::chrono::seconds(5)))
      << "the service of the crashed program still runs";
  if (processRuns(pid)) kill(pid, SIGKILL);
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
