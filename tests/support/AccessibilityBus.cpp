/*
 * Brings up an accessibility bus on a private session bus, then reads and operates applications
 * over it. start() launches at-spi-bus-launcher, asks for the bus address over a short-lived
 * session connection, turns accessibility on and opens the named connection that later calls use.
 * showingTree() finds an application below the registry's root and collects its objects through
 * walk(); each Node carries the service and path that doAction() needs to reach the object again.
 * The D-Bus helpers report a failed call as an empty value, so a vanished object reads as one
 * without name, states or children.
 */
#include "support/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <utility>

#include "support/ServiceProcess.h"

namespace kadenzo::testing {

namespace {

// A call without an answer ends after this time with an error message, which the helpers tell
// apart by its type.
constexpr int kCallTimeoutMs = 3000;
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QList<QVariant>& arguments = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

// Properties.Get wraps its result in a variant, which is unpacked here. On failure the invalid
// QVariant becomes an empty text or false in the callers' conversions.
QVariant property(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& name) {
  const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("Get"), {interface, name});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// The (service, path) pairs of an object's children. The service is kept for each child because it
// can differ from the parent's: below the registry's root, applications answer under their own bus
// names.
std::vector<std::pair<QString, QString>> children(const QDBusConnection& bus, const QString& service,
                                                  const QString& path) {
  std::vector<std::pair<QString, QString>> found;
  const QDBusMessage reply = call(bus, service, path, kAccessible, QStringLiteral("GetChildren"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
  const auto argument = reply.arguments().at(0).value<QDBusArgument>();
  argument.beginArray();
  while (!argument.atEnd()) {
    QString childService;
    QDBusObjectPath childPath;
    argument.beginStructure();
    argument >> childService >> childPath;
    argument.endStructure();
    found.emplace_back(childService, childPath.path());
  }
  argument.endArray();
  return found;
}

// Turns the bit set that GetState returns as 32-bit words into state numbers, word * 32 + bit. Bit
// 25 of word 0 gives 25 (kShowing); bit 3 of word 1 gives 35.
std::vector<std::uint32_t> states(const QDBusConnection& bus, const QString& service, const QString& path) {
  const QDBusMessage reply = call(bus, service, path, kAccessible, QStringLiteral("GetState"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  QList<std::uint32_t> words;
  const QVariant value = reply.arguments().at(0);
  if (value.canConvert<QDBusArgument>()) {
    value.value<QDBusArgument>() >> words;
  } else {
    words = value.value<QList<std::uint32_t>>();
  }
  std::vector<std::uint32_t> set;
  for (qsizetype word = 0; word < words.size(); ++word) {
    for (std::uint32_t bit = 0; bit < 32; ++bit) {
      if (words[word] & (1u << bit)) set.push_back(static_cast<std::uint32_t>(word) * 32 + bit);
    }
  }
  return set;
}

// Appends the object and then its subtree, parent before children. The trail passed in is the
// parent's: for an application "demo" with a frame "Main" it grows to: demo > application "demo" >
// frame "Main".
void walk(const QDBusConnection& bus, const QString& service, const QString& path, int depth,
          const std::string& trail, std::vector<AccessibilityBus::Node>& out) {
  AccessibilityBus::Node node;
  node.service = service;
  node.path = path;
  node.depth = depth;
  node.name = property(bus, service, path, kAccessible, QStringLiteral("Name")).toString();
  const QDBusMessage role = call(bus, service, path, kAccessible, QStringLiteral("GetRoleName"));
  if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty()) node.role = role.arguments().at(0).toString();
  node.states = states(bus, service, path);
  node.trail = trail + " > " + node.role.toStdString() + " \"" + node.name.toStdString() + "\"";
  // The application (depth 0) and its direct children (depth 1) count as showing whatever states
  // they report, so the walk gets past them.
  const bool showing = depth <= 1 || node.has(AccessibilityBus::Node::kShowing);
  out.push_back(node);
  // A hidden object is itself in the result; only its children are left out. The depth limit ends
  // the recursion if objects name each other as children: one at depth 61 is still added but not
  // opened.
  if (!showing || depth > 60) return;
  for (const auto& [childService, childPath] : children(bus, service, path)) {
    walk(bus, childService, childPath, depth + 1, node.trail, out);
  }
}

}  // namespace

bool AccessibilityBus::Node::has(std::uint32_t state) const {
  return std::find(states.begin(), states.end(), state) != states.end();
}

std::unique_ptr<AccessibilityBus> AccessibilityBus::start(const std::string& sessionBusAddress,
                                                          const std::filesystem::path& folder, std::string* error) {
  std::unique_ptr<AccessibilityBus> a11y(new AccessibilityBus);
  ServiceProcess::Options options;
  options.argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBusAddress;
  // The bus's socket goes into the runtime folder (else into one shared by every user of the home).
  options.environment["XDG_RUNTIME_DIR"] = folder.string();
  options.unsetEnvironment = {"AT_SPI_BUS_ADDRESS"};
  options.logFile = folder / "at-spi-bus-launcher.log";
  a11y->launcher_ = ServiceProcess::start(options, error);
  if (!a11y->launcher_) return nullptr;

  // Qt keeps connections by name for the whole process and hands back the existing one for a name
  // in use, so a fresh UUID keeps several buses apart.
  const QString sessionName = QStringLiteral("kadenzo-session-") + QUuid::createUuid().toString(QUuid::Id128);
  QDBusConnection session = QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress), sessionName);
  QString address;
  // The launcher needs time to take its name on the session bus; until then the call fails and is
  // tried again. An empty address counts as no answer.
  bool answered = waitUntil(
      [&] {
        const QDBusMessage reply = call(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
        address = reply.arguments().at(0).toString();
        return !address.isEmpty();
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50));
  if (answered) {
    // What a screen reader does when it starts: applications started afterwards expose their views.
    const auto enabled = [&] {
      // The reply to Set is not looked at: the value read back decides, and both steps are
      // repeated until it is true.
      call(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
           {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
      return property(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                      QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"))
          .toBool();
    };
    answered = waitUntil(enabled, std::chrono::seconds(5), std::chrono::milliseconds(50));
  }
  QDBusConnection::disconnectFromBus(sessionName);
  if (!answered) {
    if (error) *error = "the accessibility bus did not answer: " + a11y->launcher_->logText();
    return nullptr;
  }
  // Stored before connecting, so that the destructor also removes a connection that failed to
  // open.
  a11y->connectionName_ = QStringLiteral("kadenzo-a11y-") + QUuid::createUuid().toString(QUuid::Id128);
  if (!QDBusConnection::connectToBus(address, a11y->connectionName_).isConnected()) {
    if (error) *error = "cannot connect to the accessibility bus at " + address.toStdString();
    return nullptr;
  }
  return a11y;
}

// Gives up the connection before the launcher is stopped, and the bus with it.
AccessibilityBus::~AccessibilityBus() {
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
  if (launcher_) launcher_->stop();
}

QDBusConnection AccessibilityBus::bus() const { return QDBusConnection(connectionName_); }

// Reads the tree anew on each call and walks only the first application with this name.
std::vector<AccessibilityBus::Node> AccessibilityBus::showingTree(const QString& appName) {
  std::vector<Node> out;
  const QDBusConnection connection = bus();
  for (const auto& [service, path] : children(connection, kRegistry, kRoot)) {
    if (property(connection, service, path, kAccessible, QStringLiteral("Name")).toString() != appName) continue;
    walk(connection, service, path, 0, appName.toStdString(), out);
    break;
  }
  return out;
}

// DoAction takes a position, not a name, so the list is searched first. With the actions Toggle
// and Press, asking for "press" gives index 1; of several equal names the first wins.
bool AccessibilityBus::doAction(const Node& node, const QString& action) {
  const QString interface = QStringLiteral("org.a11y.atspi.Action");
  const QDBusMessage actions = call(bus(), node.service, node.path, interface, QStringLiteral("GetActions"));
  if (actions.type() != QDBusMessage::ReplyMessage || actions.arguments().isEmpty()) return false;
  // a(sss): each action's name, description and key binding.
  const auto argument = actions.arguments().at(0).value<QDBusArgument>();
  int index = -1;
  int at = 0;
  argument.beginArray();
  while (!argument.atEnd()) {
    QString name;
    QString description;
    QString binding;
    argument.beginStructure();
    argument >> name >> description >> binding;
    argument.endStructure();
    if (index < 0 && name.compare(action, Qt::CaseInsensitive) == 0) index = at;
    ++at;
  }
  argument.endArray();
  if (index < 0) return false;
  const QDBusMessage reply = call(bus(), node.service, node.path, interface, QStringLiteral("DoAction"), {index});
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().at(0).toBool();
}

}  // namespace kadenzo::testing
