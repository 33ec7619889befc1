#pragma once
// The shape a routing template must have before it is cached or handed to the core. Templates
// are not signed, and one becomes the core's whole configuration: a hostile or broken answer
// must not open a proxy to the network or drop the outbound the client fills.

#include "common_utils/network/json.h"

#include <QString>

namespace TemplateCheck {

// Empty when the template may be used; otherwise why not. Every inbound is the tun or listens
// on loopback only, and an "outbounds" entry of type "shadowsocks" is present.
QString problem(const Json& config);
// The same for template text (malformed or too deeply nested JSON is a problem too).
QString problem(const QString& text);

}  // namespace TemplateCheck
