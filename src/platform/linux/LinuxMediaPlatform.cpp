/*
 * Builds the services the media monitor works with. Each one is created on the heap and owned by
 * the returned platform; only the now-playing pair takes the queue and the clock from the caller.
 */
#include "platform/linux/LinuxMediaPlatform.h"

#include <memory>

#include "media/NowPlayingBridge.h"
#include "platform/linux/MprisBridge.h"
#include "platform/linux/NoScriptRunner.h"
#include "platform/linux/XcbWindowSystem.h"

namespace kadenzo {

MediaMonitor::Platform linuxMediaPlatform(runtime::MainQueue& mainQueue, const runtime::Clock& clock) {
  MediaMonitor::Platform platform;
  platform.nowPlaying = std::make_unique<NowPlayingBridge>(mainQueue, std::make_unique<MprisBridge>(clock));
  platform.scripts = std::make_unique<NoScriptRunner>();
  platform.windowSystem = std::make_unique<XcbWindowSystem>();
  return platform;
}

}  // namespace kadenzo
