// A full cloud sync of 50,000 rows from the local cloud stand-in (fetch, row conversion, mirror
// upsert and prune, sync state) against the bare download of the same replies over the same HTTP
// client. Printed as a ratio at the end of the run: what the sync costs on top of the network.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "cloud/FeishuSyncManager.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/CurlHttpTransport.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "storage/KeyDatabase.h"
#include "support/CloudStandIn.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeSettingsBackend.h"
#include "support/TempDir.h"

namespace {

using namespace kadenzo;
using testing::CloudStandIn;

constexpr std::size_t kRows = 50000;

CloudStandIn& standIn() {
  // A function-local static, so the first caller starts and fills the server and later calls get
  // the same one. Both benchmarks call this ahead of their timed loops, which keeps the start-up
  // and the row generation out of the figures.
  static const std::unique_ptr<CloudStandIn> server = [] {
    std::string error;
    auto s = CloudStandIn::start(&error);
    if (!s) {
      std::fprintf(stderr, "cloud stand-in: %s\n", error.c_str());
      std::abort();
    }
    s->setItems(CloudStandIn::generatedItems(kRows));
    return s;
  }();
  return *server;
}

HttpReply post(CurlHttpTransport& transport, const std::string& url, const std::string& body,
               const std::string& token) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.hasBody = true;
  request.body = body;
  request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  // The token request itself passes an empty token and goes out without this header.
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  auto result = transport.perform(request);
  if (!std::holds_alternative<HttpReply>(result)) std::abort();
  return std::get<HttpReply>(std::move(result));
}

// The same requests a sync makes (token, table list, every page), with the replies only received.
void BM_DownloadPagesAlone(benchmark::State& state) {
  CloudStandIn& server = standIn();
  CurlHttpTransport transport;
  const std::string base = server.baseUrl();
  const std::string app = server.options().appToken;
  const std::string records =
      base + "/bitable/v1/apps/" + app + "/tables/" + server.options().tableID + "/records/search?page_size=500";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto tokenReply =
        post(transport, base + "/auth/v3/tenant_access_token/internal",
             CloudStandIn::Json{{"app_id", server.options().appID}, {"app_secret", server.options().appSecret}}.dump(),
             "");
    const std::string token = CloudStandIn::Json::parse(tokenReply.body).at("tenant_access_token");
    HttpRequest list;
    list.method = "GET";
    list.url = base + "/bitable/v1/apps/" + app + "/tables?page_size=100";
    list.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Authorization", "Bearer " + token}};
    benchmark::DoNotOptimize(transport.perform(list));
    // The step must equal page_size in the URL: 50,000 rows make 100 requests, the first without a
    // page token, then p500, p1000 and so on up to p49500. The tokens are computed, so no page has
    // to be parsed to reach the next.
    for (std::size_t offset = 0; offset < kRows; offset += 500) {
      const std::string url = offset == 0 ? records : records + "&page_token=p" + std::to_string(offset);
      bytes += post(transport, url, "{}", token).body.size();
    }
  }
  // The sum runs over all iterations and counts page bodies alone, not the token or table list
  // replies.
  state.counters["bytes_per_run"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// The whole sync into a fresh database each time.
void BM_FullSync(benchmark::State& state) {
  CloudStandIn& server = standIn();
  CurlHttpTransport transport;
  runtime::SystemClock clock;
  testing::FakeSettingsBackend backend;
  testing::FakeCredentialStore credentials;
  SettingsStore settings(backend, credentials, FeishuBuiltinTexts{});
  FeishuConfig config;
  config.appID = server.options().appID;
  config.appSecret = server.options().appSecret;
  config.link = server.baseLink();
  config.tableID = "";
  settings.setFeishuConfig(config);
  FeishuTableClient::Options options;
  options.api = server.baseUrl();

  for (auto _ : state) {
    state.PauseTiming();
    // Declaration order matters: locals are destroyed in reverse, so the manager goes before the
    // loop and database it refers to, and the database before its folder.
    auto folder = std::make_unique<testing::TempDir>("kadenzo-bench");
    auto db = std::make_unique<KeyDatabase>(folder->path(), clock);
    runtime::EventLoop loop;
    FeishuSyncManager manager(*db, settings, transport, loop, clock, options);
    std::string line;
    manager.onProgress = [&line](const std::string& text) { line = text; };
    bool done = false;
    state.ResumeTiming();

    manager.sync(false, [&done] { done = true; });
    // The callback alone does not prove that the rows arrived, so the mirror's row count is
    // checked too. The last progress text goes into the error message.
    if (!loop.runUntil([&done] { return done; }, std::chrono::minutes(5)) || db->cloudCount() != kRows) {
      state.SkipWithError(("sync did not complete: " + line).c_str());
      break;
    }
  }
}

// Keeps each benchmark's mean real time so that main() can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // With repetitions the library also reports aggregates such as the mean and median; skipping
      // them keeps those from being counted as runs.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // function_name lacks the suffixes for iterations and real time, so main() can look a
        // benchmark up by its plain name.
        times[run.run_name.function_name] += run.GetAdjustedRealTime();
        ++counts[run.run_name.function_name];
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  [[nodiscard]] double mean(const std::string& name) const {
    const auto it = times.find(name);
    // Returns 0 for a benchmark that was filtered out or failed. Both maps are filled together, so
    // at() finds every name that times holds.
    return it == times.end() ? 0.0 : it->second / counts.at(name);
  }

 private:
  std::map<std::string, double> times;
  std::map<std::string, int> counts;
};

}  // namespace

// Real time is used because much of the work is waiting for replies, which the CPU time would
// miss. Both benchmarks need the same unit, since the means are divided and printed as
// milliseconds.
BENCHMARK(BM_DownloadPagesAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FullSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double download = reporter.mean("BM_DownloadPagesAlone");
  const double sync = reporter.mean("BM_FullSync");
  // A filter that leaves one benchmark out gives a mean of 0, and then no ratio is printed. For
  // example, 900 ms against 600 ms prints 1.50.
  if (download > 0 && sync > 0) {
    std::printf("full sync of %zu rows: %.1f ms; the same pages downloaded alone: %.1f ms; ratio %.2f\n", kRows, sync,
                download, sync / download);
  }
  benchmark::Shutdown();
  return 0;
}
