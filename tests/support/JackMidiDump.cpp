#include "support/JackMidiDump.h"

#include <algorithm>
#include <csignal>
#include <cctype>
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
  // On SIGINT it leaves the server as a client should; on SIGTERM it just dies, and the server,
  // whose cycles wait for every client, stalls for seconds before it drops it.
  options.stopSignal = SIGINT;
  dump->process_ = ServiceProcess::start(options, error);
  if (!dump->process_) return nullptr;

  std::string why;
  if (!server.waitForPort(dump->inputPort(), true, &why)) {
    if (error) *error = "jack_midi_dump did not register its port: " + why + "; " + dump->process_->logText();
    return nullptr;
  }
  return dump;
}

std::unique_ptr<JackMidiDump> JackMidiDump::connectedTo(const JackServer& server, const std::string& source,
                                                        const std::string& clientName, std::string* error) {
  if (!server.waitForPort(source, true, error)) return nullptr;
  auto dump = start(server, clientName, error);
  if (!dump || !server.connect(source, dump->inputPort(), error)) return nullptr;
  return dump;
}

JackMidiDump::~JackMidiDump() {
  if (process_) process_->stop();
}

std::vector<std::vector<std::uint8_t>> JackMidiDump::messages() const {
  // An event line is the frame offset, a colon, the bytes in hex and a description:
  // "   0: b0 14 68 control change (channel  0): controller  20, value 104".
  auto isHexByte = [](const std::string& t) {
    return t.size() == 2 && std::isxdigit(static_cast<unsigned char>(t[0])) != 0 &&
           std::isxdigit(static_cast<unsigned char>(t[1])) != 0;
  };
  std::vector<std::vector<std::uint8_t>> out;
  std::istringstream text(process_->logText());
  for (std::string l; std::getline(text, l);) {
    std::istringstream tokens(l);
    std::string offset;
    tokens >> offset;
    if (offset.size() < 2 || offset.back() != ':' ||
        !std::all_of(offset.begin(), offset.end() - 1, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      continue;
    }
    std::vector<std::uint8_t> bytes;
    for (std::string t; tokens >> t && isHexByte(t);) bytes.push_back(static_cast<std::uint8_t>(std::stoi(t, nullptr, 16)));
    if (!bytes.empty()) out.push_back(std::move(bytes));
  }
  return out;
}

}  // namespace kadenzo::testing
