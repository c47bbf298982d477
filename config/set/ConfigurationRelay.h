#pragma once
// Hands the camera-relay envelope the makers of its configuration payloads
// (a category list, a configuration set for the relayed product, a
// modification result). Called by the protocol facades when they start;
// the first call installs them, later calls do nothing.

namespace Ovix {

void installRelayConfigurationMaker();

}  // namespace Ovix
