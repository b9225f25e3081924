#include "platform/linux/FileSettingsBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "runtime/Log.h"

namespace kadenzo::platform {

namespace {

using Json = nlohmann::json;

constexpr const char* kLogComponent = "settings";

// Well-formed UTF-8: no overlong forms, surrogates, values past U+10FFFF or cut sequences.
bool isUtf8(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0u);
    out.push_back(kBase64[(n >> 18) & 63u]);
    out.push_back(kBase64[(n >> 12) & 63u]);
    out.push_back(i + 1 < bytes.size() ? kBase64[(n >> 6) & 63u] : '=');
    out.push_back(i + 2 < bytes.size() ? kBase64[n & 63u] : '=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Only at the end, at most two.
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;
    const char* p = std::strchr(kBase64, c);
    if (c == '\0' || p == nullptr) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(p - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFFu));
    }
  }
  return out;
}

Json toJson(const SettingsValue& v) {
  struct Visitor {
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const { return d; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(const SettingsValue::Bytes& b) const {
      if (isUtf8(b.data)) return Json{{"utf8", std::string(b.data.begin(), b.data.end())}};
      return Json{{"base64", toBase64(b.data)}};
    }
    Json operator()(const SettingsValue::Other& o) const {
      Json j = Json::parse(o.stored, nullptr, /*allow_exceptions=*/false);
      if (j.is_discarded()) return Json{{"other", o.stored}};
      return j;
    }
  };
  return std::visit(Visitor{}, v.value);
}

SettingsValue fromJson(const Json& j) {
  if (j.is_boolean()) return {j.get<bool>()};
  if (j.is_number_integer() && !j.is_number_unsigned()) return {j.get<std::int64_t>()};
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return {static_cast<std::int64_t>(j.get<std::uint64_t>())};
  }
  if (j.is_number_float()) return {j.get<double>()};
  if (j.is_string()) return {j.get<std::string>()};
  if (j.is_object() && j.size() == 1) {
    if (const auto it = j.find("utf8"); it != j.end() && it->is_string()) {
      return SettingsValue::bytes(it->get_ref<const std::string&>());
    }
    if (const auto it = j.find("base64"); it != j.end() && it->is_string()) {
      if (auto bytes = fromBase64(it->get_ref<const std::string&>())) return {SettingsValue::Bytes{std::move(*bytes)}};
    }
  }
  return {SettingsValue::Other{j.dump()}};
}

std::string timeStamp(runtime::TimePoint t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

std::string errnoText() { return std::strerror(errno); }

// Why a file could not be opened or read, for the user.
std::string readFailureText(int error) {
  if (error == EACCES || error == EPERM) return "权限不足";
  return std::strerror(error);
}

// Where the chain of symbolic links that starts at `link` ends: the first path that is not a link
// (a link's target is taken relative to the link's folder).
std::filesystem::path endOfLinks(const std::filesystem::path& link) {
  std::filesystem::path at = link;
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(at, ec); ++hops) {
    const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
  }
  return at;
}

// Why the symbolic link `link` leads to no file (`error`: errno of following it), for the user.
std::string linkFailureText(const std::filesystem::path& link, int error) {
  if (error == ELOOP) return "符号链接无法解析（循环链接或层数过多）";
  if (error == ENOENT || error == ENOTDIR) return "符号链接指向的 " + endOfLinks(link).string() + " 不存在";
  return readFailureText(error);
}

// Why writes to `file` are refused: what it holds could not be read, and must not be replaced.
std::string writeRefusalText(const std::filesystem::path& file, const std::string& reason) {
  return "设置文件 " + file.string() + " 无法读取，为免覆盖已原样保留：" + reason;
}

// Writes `contents` to `file` through a temporary file in the same folder that is flushed to disk
// and renamed over it, with the mode of the file it replaces. When `file` is a symbolic link, the
// file it leads to is replaced that way (in its own folder) and the link stays; a link that leads
// to no file is not replaced, unless it still leads to `setAsideTarget`, the damaged file that was
// moved away from behind it. Returns an error text, or none.
std::optional<std::string> writeAtomically(const std::filesystem::path& file,
                                           const std::optional<std::filesystem::path>& setAsideTarget,
                                           const std::string& contents) {
  std::error_code ec;
  std::filesystem::path target = file;
  struct stat info {};
  if (::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    target = std::filesystem::canonical(file, ec);
    if (ec) {
      const int error = ec.value();
      std::error_code unresolved;
      const std::filesystem::path end = std::filesystem::weakly_canonical(endOfLinks(file), unresolved);
      if (error != ENOENT || !setAsideTarget || unresolved || end != *setAsideTarget) {
        return writeRefusalText(file, linkFailureText(file, error));
      }
      target = *setAsideTarget;
    }
  } else {
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  std::string temporary = target.string() + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return "无法在 " + target.parent_path().string() + " 中创建文件：" + errnoText();
  // A new file is the user's only (mkstemp's 0600); one that is replaced keeps its mode.
  if (::stat(target.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 07777);
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = errnoText();
      ::close(fd);
      ::unlink(temporary.c_str());
      return "无法写入 " + temporary + "：" + reason;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string reason = errnoText();
    ::unlink(temporary.c_str());
    return "无法写入磁盘 " + temporary + "：" + reason;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string reason = errnoText();
    ::unlink(temporary.c_str());
    return "无法替换 " + target.string() + "：" + reason;
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace

FileSettingsBackend::FileSettingsBackend(std::filesystem::path file, const runtime::Clock& clock)
    : file_(std::move(file)) {
  load(clock);
}

FileSettingsBackend::~FileSettingsBackend() {
  // Lets the queued write finish, so the last change reaches the disk.
  writer_.shutdown();
}

void FileSettingsBackend::load(const runtime::Clock& clock) {
  // Looked at before it is opened: a named pipe or a device in the file's place would stall the
  // start or answer with something that is not a file's contents.
  struct stat info {};
  if (::lstat(file_.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return;  // no settings stored yet
    keepUnread(readFailureText(error), std::strerror(error));
    return;
  }
  // A symbolic link (dotfiles kept in a folder of their own) is read and written through. One that
  // leads to no file may lead to the settings once a drive is mounted: it is not replaced.
  const bool isLink = S_ISLNK(info.st_mode);
  if (isLink && ::stat(file_.c_str(), &info) != 0) {
    const int error = errno;
    keepUnread(linkFailureText(file_, error), std::string("its symbolic link leads to no file: ") + std::strerror(error));
    return;
  }
  // The file a link leads to is what sets aside when it is damaged, beside itself, so that the link
  // still leads to the user's folder. A link to anything but a file is set aside itself: a link to
  // a device is no way to the settings.
  std::optional<std::filesystem::path> linked;
  if (isLink && S_ISREG(info.st_mode)) {
    std::error_code ec;
    linked = std::filesystem::canonical(file_, ec);
    if (ec) {
      keepUnread(linkFailureText(file_, ec.value()), "its symbolic link cannot be followed: " + ec.message());
      return;
    }
  }
  if (!S_ISREG(info.st_mode)) {
    setAside(clock, "不是普通文件");
    return;
  }
  // Without blocking, and checked again once open, in case something else took the name meanwhile.
  const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    keepUnread(readFailureText(error), std::strerror(error));
    return;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    setAside(clock, "不是普通文件");
    return;
  }
  // Never more than the cap is read: a file far larger than any real one is damage, and reading it
  // whole would cost the start (and memory) dearly.
  std::string contents(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
  std::size_t length = 0;
  while (length < contents.size()) {
    const ssize_t n = ::read(fd, contents.data() + length, contents.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      keepUnread(readFailureText(error), std::strerror(error));
      return;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  contents.resize(length);
  if (contents.size() > kMaxFileBytes) {
    setAside(clock, "文件超过 " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB 上限", linked);
    return;
  }
  const Json j = Json::parse(contents, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) {
    setAside(clock, "内容不是有效的设置", linked);
    return;
  }
  for (const auto& [key, value] : j.items()) values_.emplace(key, fromJson(value));
}

void FileSettingsBackend::keepUnread(const std::string& reason, const std::string& detail) {
  // What could not be read is unknown, not empty: writing the defaults over it would lose every
  // setting it holds, so it stays as it is and nothing is written this run.
  writeRefusal_ = writeRefusalText(file_, reason);
  loadProblem_ = "设置文件 " + file_.string() + " 无法读取，已原样保留，当前使用默认设置，本次运行的更改不会保存：" + reason;
  runtime::logWarning(kLogComponent, "the settings file " + file_.string() + " could not be read (" + detail +
                                         "); it is left as it is, the default settings apply and changes are "
                                         "kept for this run only");
}

void FileSettingsBackend::setAside(const runtime::Clock& clock, const std::string& reason,
                                   const std::optional<std::filesystem::path>& linked) {
  // Keep the damaged file for the user, under a name that says when it was set aside.
  std::error_code ec;
  const std::filesystem::path& damaged = linked ? *linked : file_;
  const std::string stem = damaged.string() + ".unreadable-" + timeStamp(clock.now());
  std::filesystem::path aside = stem;
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
    aside = stem + "-" + std::to_string(n);
  }
  const std::string what = linked ? "the settings file " + file_.string() + " is a symbolic link to " +
                                        damaged.string() + ", which"
                                  : "the settings file " + file_.string();
  if (std::rename(damaged.c_str(), aside.c_str()) == 0) {
    if (linked) setAsideTarget_ = linked;
    loadProblem_ = "设置文件无法读取，已移到 " + aside.string() + " 保留，当前使用默认设置：" + reason;
    runtime::logWarning(kLogComponent, what + " could not be read; " + (linked ? damaged.string() : "it") +
                                           " was moved to " + aside.string() +
                                           (linked ? ", the link stays" : "") + " and the default settings apply");
  } else {
    const std::string moveError = errnoText();
    writeRefusal_ = "设置文件 " + damaged.string() + " 无法读取也无法移开，不会被覆盖";
    loadProblem_ = "设置文件无法读取，也无法移开（" + moveError + "），当前使用默认设置，本次运行的更改不会保存：" + reason;
    runtime::logWarning(kLogComponent, what + " could not be read nor moved aside (" + moveError +
                                           "); the default settings apply and changes are kept for this run only");
  }
}

std::optional<SettingsValue> FileSettingsBackend::value(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FileSettingsBackend::setValue(std::string_view key, SettingsValue value) {
  values_.insert_or_assign(std::string(key), std::move(value));
  save();
}

void FileSettingsBackend::removeValue(std::string_view key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  save();
}

void FileSettingsBackend::save() {
  if (writeRefusal_) {
    std::lock_guard lock(pendingMutex_);
    lastWriteError_ = writeRefusal_;
    return;
  }
  Json j = Json::object();
  for (const auto& [key, value] : values_) j[key] = toJson(value);
  std::string text = j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  {
    std::lock_guard lock(pendingMutex_);
    pendingText_ = std::move(text);
    if (writeQueued_) return;  // the queued write will take this newer text
    writeQueued_ = true;
  }
  writer_.async([this] { writePending(); });
}

void FileSettingsBackend::writePending() {
  std::string text;
  {
    std::lock_guard lock(pendingMutex_);
    writeQueued_ = false;
    if (!pendingText_) return;
    text = std::move(*pendingText_);
    pendingText_.reset();
    writing_ = true;
  }
  std::optional<std::string> error = writeAtomically(file_, setAsideTarget_, text);
  if (error) runtime::logWarning(kLogComponent, "settings not saved: " + *error);
  std::lock_guard lock(pendingMutex_);
  writing_ = false;
  lastWriteError_ = std::move(error);
}

std::optional<std::string> FileSettingsBackend::flush() {
  writer_.run([] {});
  return writeStatus().error;
}

SettingsBackend::WriteStatus FileSettingsBackend::writeStatus() const {
  std::lock_guard lock(pendingMutex_);
  return WriteStatus{writeQueued_ || writing_ || pendingText_.has_value(), lastWriteError_};
}

}  // namespace kadenzo::platform
