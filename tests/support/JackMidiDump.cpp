#include "support/JackMidiDump.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "support/JackServer.h"

namespace kadenzo::testing {

std::unique_ptr<JackMidiDump> JackMidiDump::start(const JackServer& server, const std::string& clientName,
                                                  std::string* error) {
  std::unique_ptr<JackMidiDump> dump(new JackMidiDump());
  dump->clientName_ = clientName;
  dump->folder_ = std::make_unique<TempDir>("kadenzo-midi-dump");

  ServiceProcess::Options options;
  // Line-buffered, so every event is in the log as soon as it is printed.
  options.argv = {"stdbuf", "-oL", "jack_midi_dump", clientName};
  options.environment = {{"JACK_DEFAULT_SERVER", server.name()}};
  options.logFile = dump->folder_->path() / "jack_midi_dump.log";
  dump->process_ = ServiceProcess::start(options, error);
  if (!dump->process_) return nullptr;

  const std::string port = dump->inputPort();
  const bool ready = waitUntil(
      [&] {
        const auto ports = server.ports();
        return std::find(ports.begin(), ports.end(), port) != ports.end();
      },
      std::chrono::milliseconds(10000), std::chrono::milliseconds(50));
  if (!ready) {
    if (error) *error = "jack_midi_dump did not register " + port + ": " + dump->process_->logText();
    return nullptr;
  }
  return dump;
}

JackMidiDump::~JackMidiDump() {
  if (process_) process_->stop();
}

std::vector<std::vector<std::uint8_t>> JackMidiDump::messages() const {
  // An event line is the frame offset, a colon, the bytes in hex and a description:
  // "   0: b0 14 68 control change (channel  0): controller  20, value 104".
  static const std::regex line(R"(^\s*\d+:((?: [0-9a-fA-F]{2})+)(?:\s|$))");
  std::vector<std::vector<std::uint8_t>> out;
  std::istringstream text(process_->logText());
  for (std::string l; std::getline(text, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    std::istringstream hex(m[1].str());
    std::vector<std::uint8_t> bytes;
    for (unsigned int b = 0; hex >> std::hex >> b;) bytes.push_back(static_cast<std::uint8_t>(b));
    out.push_back(std::move(bytes));
  }
  return out;
}

}  // namespace kadenzo::testing
