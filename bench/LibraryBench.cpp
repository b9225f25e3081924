// The application binary's main thread while it mirrors 5,000 cloud rows from the local stand-in:
// the longest time it took to answer (X11 _NET_WM_PING round trips, one after the other), from the
// moment the sync's fetch goes on until its results are in the list. The goal is below 50 ms.
//
// The app runs on a private desktop (Xvfb, openbox, its own D-Bus bus) and syncs at launch with a
// stand-in that asks for no secret; its first page request is held until the probe runs, so the
// measurement covers the sync and nothing of the start-up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/Clock.h"
#include "storage/KeyDatabase.h"
#include "support/AppSession.h"
#include "support/CloudStandIn.h"
#include "support/FakeCredentialStore.h"
#include "support/ServiceProcess.h"
#include "support/WindowPingProbe.h"

namespace {

using namespace kadenzo;
using namespace std::chrono_literals;
using testing::AppSession;
using testing::CloudStandIn;
using testing::WindowPingProbe;

constexpr std::size_t kRows = 5000;
constexpr double kGoalMs = 50;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "library bench: %s\n", what.c_str());
  std::abort();
}

void BM_MainThreadWhileMirroring5000Rows(benchmark::State& state) {
  double worstMs = 0;
  for (auto _ : state) {
    std::string error;
    CloudStandIn::Options cloud;
    cloud.appSecret = "";
    auto standIn = CloudStandIn::start(cloud, &error);
    if (!standIn) fail(error);
    standIn->setItems(CloudStandIn::generatedItems(kRows));
    standIn->addFault(CloudStandIn::Endpoint::recordPage, 1, CloudStandIn::Fault::stall());

    AppSession::Options options;
    options.environment["KADENZO_FEISHU_API_BASE"] = standIn->baseUrl();
    auto session = AppSession::start(options, &error);
    if (!session) fail(error);
    {
      // The connection, and a sync at launch.
      runtime::SystemClock clock;
      platform::FileSettingsBackend file(session->settingsFile(), clock);
      testing::FakeCredentialStore noSecret;
      SettingsStore store(file, noSecret);
      store.setFeishuOverrides(FeishuConfig{standIn->options().appID, "", standIn->baseLink(), "", true});
      store.setFloatingVisible(false);
      file.flush();
    }
    if (!session->launch(&error)) fail(error + "\n" + session->appLog());
    const auto window = session->findWindow(AppSession::kMainWindowTitle);
    if (!window) fail("no main window");
    if (!testing::waitUntil([&] { return standIn->stalledNow() == 1; }, 30s)) fail("no sync at launch\n" + session->appLog());

    auto probe = WindowPingProbe::start(session->display(), *window, &error);
    if (!probe) fail(error);
    const auto from = WindowPingProbe::Clock::now();
    standIn->releaseStalls();
    runtime::SystemClock clock;
    KeyDatabase db(session->dataHome() / "kadenzo", clock);
    if (!testing::waitUntil([&] { return db.syncState().cachedCount == static_cast<std::int64_t>(kRows); }, 60s)) {
      fail("the sync did not end\n" + session->appLog());
    }
    // The app takes the result in on its main thread right after the write: keep measuring a little.
    std::this_thread::sleep_for(500ms);
    const auto result = probe->stop();
    const double longestMs = static_cast<double>(result.longest(from).count()) / 1000.0;
    worstMs = std::max(worstMs, longestMs);
    state.counters["longest_ms"] = longestMs;
    state.counters["median_ms"] = static_cast<double>(result.median().count()) / 1000.0;
    state.counters["pings"] = result.answered();
    session->quit();
  }
  std::printf("longest main-thread stall while mirroring %zu rows: %.1f ms (goal: below %.0f ms) — %s\n", kRows,
              worstMs, kGoalMs, worstMs < kGoalMs ? "met" : "NOT MET");
}
BENCHMARK(BM_MainThreadWhileMirroring5000Rows)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
