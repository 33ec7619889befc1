// Any JSON text as a node-list reply and as a user record: parsing never crashes, and what
// parses survives its own round trip.

#include "app/model/node.h"
#include "app/model/user_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) {
        return 0;
    }
    if (const auto nodes = Node::listFromJson(json)) {
        for (const Node& n : *nodes) {
            // The row form carries every field back unchanged.
            const Node back = Node::fromMap(n.toMap());
            if (back.nodeid != n.nodeid || back.nodePort != n.nodePort || back.name != n.name) {
                std::abort();
            }
        }
    }
    if (json.is_object()) {
        (void)Node::fromJson(json);
    }
    const UserInfo user = UserInfo::fromJson(json);
    const Json again = user.toJson();
    const UserInfo twice = UserInfo::fromJson(again);
    if (twice.toJson() != again) {
        std::abort();  // a stored record must load as it was saved
    }
    (void)user.hasMobile();
    (void)user.hasEmail();
    return 0;
}
