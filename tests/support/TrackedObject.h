#pragma once
// An object for the tests of the owning containers: it notes its name in a log when it is
// deleted, and a second base ahead of VarnockObject puts its VarnockObject part at another
// address than the object's, which is where deleting through the wrong type goes wrong.

#include <varnock/foundation/VarnockObject.h>

#include <string>
#include <vector>

namespace varnock_test {

struct OtherBase {
    virtual ~OtherBase() = default;
    long padding[3] = {1, 2, 3};
};

struct Tracked : OtherBase, varnock::VarnockObject {
    Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~Tracked() override { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

} // namespace varnock_test
