#pragma once

#include "media/MediaMonitor.h"

namespace kadenzo {

// The media monitor's services on a Linux desktop: now playing over MPRIS on the D-Bus session
// bus (behind NowPlayingBridge), no script runner, and the X11 window system.
// Threads: main thread.
[[nodiscard]] MediaMonitor::Platform linuxMediaPlatform(runtime::MainQueue& mainQueue);

}  // namespace kadenzo
