#pragma once

// The Lanyx calls of the control endpoint, under /_sim/lanyx/ (documented in sim/README.md):
// the neighbourhoods' state, faults, paying an intent, sending a chat request, the beacon.

namespace sim {
class ControlEndpoint;
}

namespace sim::lanyx {

class LanyxService;

void installLanyxControl(LanyxService& service, ControlEndpoint& control);

}  // namespace sim::lanyx
