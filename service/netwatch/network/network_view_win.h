#pragma once

// The Windows view of the network comes from the adapter list of the IP Helper; the reading of
// that list is kept apart from the call so that it can be checked with lists made by hand.

#include <winsock2.h>
#include <windows.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>

#include "service/netwatch/network/network_view.h"

namespace vortane::netwatch {

NetworkView viewFromAdapters(const IP_ADAPTER_ADDRESSES* first);

}  // namespace vortane::netwatch
