#pragma once
// SharedMime: the reference-counted holder of one MimeMessage2 tree, shared by the Mime objects
// that view parts of it. It owns the tree and destroys it with itself when the last holder lets
// go (RefCountedObject::decRefCount).
#include <varnock/foundation/RefCountedObject.h>
#include <varnock/mime/MimeMessage2.h>

namespace varnock {

class SharedMime : public RefCountedObject {
public:
    SharedMime() = default;
    ~SharedMime() override = default;
    SharedMime(const SharedMime&) = delete;
    SharedMime& operator=(const SharedMime&) = delete;

    // The tree's root (owned by this object).
    MimeMessage2* getMessage() { return &m_message; }

private:
    MimeMessage2 m_message;
};

} // namespace varnock
