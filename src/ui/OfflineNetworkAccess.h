#pragma once

class QQmlEngine;

namespace kadenzo::ui {

// Gives `engine` a network that refuses every request: the views load nothing from the network,
// so no address in a text or an image source (markup in a song title, a cloud row) is ever asked
// for. Call before the engine loads its first component.
void closeNetworkOf(QQmlEngine& engine);

}  // namespace kadenzo::ui
