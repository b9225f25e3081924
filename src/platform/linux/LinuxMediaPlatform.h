#pragma once

#include "media/MediaMonitor.h"
#include "runtime/Clock.h"

namespace kadenzo {

// The media monitor's services on a Linux desktop: now playing over MPRIS on the D-Bus session
// bus (behind NowPlayingBridge), no script runner, and the X11 window system.
// Threads: main thread. `clock` must outlive the platform.
[[nodiscard]] MediaMonitor::Platform linuxMediaPlatform(runtime::MainQueue& mainQueue, const runtime::Clock& clock);

}  // namespace kadenzo
