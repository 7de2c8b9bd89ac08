#pragma once
// VarnockInt: an integer boxed as an object, for containers that hold VarnockObject pointers.

#include <varnock/foundation/VarnockObject.h>

namespace varnock {

class VarnockInt : public VarnockObject {
public:
    explicit VarnockInt(int value) : m_value(value) {}
    ~VarnockInt() override;

    int getValue() const { return m_value; }
    void setValue(int value) { m_value = value; }

private:
    s32 m_value;
};

} // namespace varnock
