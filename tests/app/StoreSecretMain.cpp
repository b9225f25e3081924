// Stores one secret in the Secret Service of the session bus named by DBUS_SESSION_BUS_ADDRESS,
// the way the application keeps its cloud app secret, so that a desktop test can prepare a
// profile before the app starts:
//
//     kadenzo_test_store_secret ITEM FILE      (FILE holds the secret; a final line break is dropped)
//
// Exit status 0 when the keyring holds the secret, 1 when the Secret Service did not answer (the
// secret then went nowhere), 2 on wrong usage. A process of its own: the Secret Service's client
// library keeps its bus connection for the life of the process, and the test's bus goes before
// the test does.

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/linux/SecretServiceCredentialStore.h"
#include "runtime/EventLoop.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " ITEM FILE\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  std::stringstream contents;
  contents << in.rdbuf();
  std::string secret = contents.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  kadenzo::runtime::EventLoop loop;
  kadenzo::platform::SecretServiceCredentialStore store(loop);
  store.store(argv[1], secret);
  if (!loop.runUntil([&] { return store.pendingWrites() == 0; }, std::chrono::seconds(30))) return 1;
  if (store.isInMemoryOnly()) return 1;
  // Read back by a client of its own, from the service.
  kadenzo::platform::SecretServiceCredentialStore reader(loop);
  bool answered = false;
  reader.readAhead(argv[1], [&] { answered = true; });
  if (!loop.runUntil([&] { return answered; }, std::chrono::seconds(30))) return 1;
  if (reader.read(argv[1]) != secret) return 1;
  return 0;
}
