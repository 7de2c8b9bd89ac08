#pragma once
// StringPair: a name and a value. Either text may be absent, which reads as empty; the buffers are
// made only when a non-empty text is given or a caller asks for one to write into.

#include <varnock/foundation/VarnockObject.h>

#include <memory>

namespace varnock {

class StringBuffer;

class StringPair : public VarnockObject {
public:
    // No key, no value.
    StringPair();
    // Copies of key and value; a buffer is made only for a non-empty string.
    StringPair(const char* key, const char* value);
    StringPair(const StringPair&) = delete;
    StringPair& operator=(const StringPair&) = delete;
    ~StringPair() override;

    // The texts, "" when not set.
    const char* getKey() const;
    const char* getValue() const;
    // The buffers for writing, created (initial size 50 for the key, 100 for the value) when
    // absent.
    StringBuffer& getKeyBuf();
    StringBuffer& getValueBuf();

private:
    std::unique_ptr<StringBuffer> m_key;
    std::unique_ptr<StringBuffer> m_value;
};

} // namespace varnock
