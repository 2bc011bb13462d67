// How long one connection may stand still: the time a client has to send its request
// line, the time a send may make no progress, and the wait for the client's close after
// a whole answer. It follows `Connection Timeout`, held between bounds: a stored value of
// a few milliseconds would cut a remote server that takes a moment to send its line, and
// a huge one would let idle clients hold their connections (and so every fetch behind the
// connection limit) for good. The setting keeps its whole value for the other thing it
// means, how long stopping the server waits for the connections. The bounds below are the
// programs'; a server may be given others (TInventoryTcpServer::SetConnectionCutOffBounds).
#pragma once

#include <algorithm>

namespace tallyvane {

inline constexpr int MinConnectionCutOff = 5000;   // milliseconds
inline constexpr int MaxConnectionCutOff = 60000;  // milliseconds

constexpr int ConnectionCutOff(int connectionTimeout, int minimum = MinConnectionCutOff,
                               int maximum = MaxConnectionCutOff) {
  return std::clamp(connectionTimeout, minimum, maximum);
}

}  // namespace tallyvane
