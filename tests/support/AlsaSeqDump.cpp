/*
 * Watches a MIDI port from outside by running aseqdump and reading its output. start() turns the
 * names into a sequencer address with alsaSeqPortAddress(), starts the tool with its output going
 * to a log file and waits until it has subscribed. controlChanges() parses that log anew on each
 * call, so its result grows as events arrive.
 */
#include "support/AlsaSeqDump.h"

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

namespace kadenzo::testing {

std::string alsaSeqPortAddress(const std::string& clientName, const std::string& portName) {
  const auto listing = runCommand({"aseqdump", "-l"}, {}, std::chrono::milliseconds(5000));
  if (listing.exitCode != 0) return {};
  // " 128:0    Kadenzo MIDI Client              Kadenzo": the address, the client name padded
  // with blanks, the port name.
  std::istringstream lines(listing.output);
  for (std::string l; std::getline(lines, l);) {
    std::istringstream fields(l);
    std::string address;
    fields >> address;
    int client = 0;
    int port = 0;
    char colon = 0;
    // Skips lines that do not begin with number:number, such as a heading.
    if (std::sscanf(address.c_str(), "%d%c%d", &client, &colon, &port) != 3 || colon != ':') continue;
    std::string rest;
    std::getline(fields >> std::ws, rest);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())) != 0) rest.pop_back();
    // Both names may contain blanks, so the line is not split at them: the client name must stand
    // at the start, the port name at the end, and only blanks between, at least one. Client
    // "Kadenzo" does not match the example line, because "MIDI Client" is left between.
    if (rest.size() < clientName.size() + portName.size() + 1) continue;
    if (rest.compare(0, clientName.size(), clientName) != 0) continue;
    if (rest.compare(rest.size() - portName.size(), portName.size(), portName) != 0) continue;
    const std::string between = rest.substr(clientName.size(), rest.size() - clientName.size() - portName.size());
    if (std::all_of(between.begin(), between.end(), [](char c) { return c == ' '; })) return address;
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
  // Output to a file is normally written in blocks; stdbuf -oL makes it line by line, so that the
  // waiting message and the events reach the log at once.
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
  static constexpr std::string_view kEvent = "Control change";
  std::vector<std::vector<std::uint8_t>> out;
  std::istringstream lines(logText());
  for (std::string l; std::getline(lines, l);) {
    const auto at = l.find(kEvent);
    if (at == std::string::npos) continue;
    int channel = 0;
    int controller = 0;
    int value = 0;
    if (std::sscanf(l.c_str() + at + kEvent.size(), " %d, controller %d, value %d", &channel, &controller, &value) != 3) {
      continue;
    }
    // Channel 0, controller 20, value 104 becomes B0 14 68 in hexadecimal.
    out.push_back({static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>(controller),
                   static_cast<std::uint8_t>(value)});
  }
  return out;
}

}  // namespace kadenzo::testing
