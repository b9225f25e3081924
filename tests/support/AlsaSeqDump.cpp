#include "support/AlsaSeqDump.h"

#include <regex>
#include <sstream>

namespace kadenzo::testing {

std::string alsaSeqPortAddress(const std::string& clientName, const std::string& portName) {
  const auto listing = runCommand({"aseqdump", "-l"}, {}, std::chrono::milliseconds(5000));
  if (listing.exitCode != 0) return {};
  // " 128:0    Kadenzo MIDI Client              Kadenzo"
  static const std::regex row(R"(^\s*(\d+:\d+)\s+(.*\S)\s{2,}(.*\S)\s*$)");
  std::istringstream lines(listing.output);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_match(l, m, row) && m[2].str() == clientName && m[3].str() == portName) return m[1].str();
  }
  return {};
}

std::unique_ptr<AlsaSeqDump> AlsaSeqDump::start(const std::string& clientName, const std::string& portName,
                                                std::string* error) {
  const std::string address = alsaSeqPortAddress(clientName, portName);
  if (address.empty()) {
    if (error) *error = "no sequencer port " + clientName + ":" + portName;
    return nullptr;
  }
  std::unique_ptr<AlsaSeqDump> dump(new AlsaSeqDump());
  dump->folder_ = std::make_unique<TempDir>("kadenzo-aseqdump");
  ServiceProcess::Options options;
  options.argv = {"stdbuf", "-oL", "aseqdump", "-p", address};
  options.logFile = dump->folder_->path() / "aseqdump.log";
  dump->process_ = ServiceProcess::start(options, error);
  if (!dump->process_) return nullptr;
  // aseqdump subscribes before it says it is waiting.
  const bool listening = waitUntil([&] { return dump->logText().find("Waiting for data") != std::string::npos; },
                                   std::chrono::milliseconds(10000), std::chrono::milliseconds(20));
  if (!listening) {
    if (error) *error = "aseqdump did not subscribe to " + address + ": " + dump->logText();
    return nullptr;
  }
  return dump;
}

AlsaSeqDump::~AlsaSeqDump() {
  if (process_) process_->stop();
}

std::vector<std::vector<std::uint8_t>> AlsaSeqDump::controlChanges() const {
  // "128:0   Control change          0, controller 20, value 104"
  static const std::regex event(R"(Control change\s+(\d+), controller (\d+), value (\d+))");
  std::vector<std::vector<std::uint8_t>> out;
  std::istringstream lines(logText());
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, event)) continue;
    out.push_back({static_cast<std::uint8_t>(0xB0 + std::stoi(m[1].str())), static_cast<std::uint8_t>(std::stoi(m[2].str())),
                   static_cast<std::uint8_t>(std::stoi(m[3].str()))});
  }
  return out;
}

}  // namespace kadenzo::testing
