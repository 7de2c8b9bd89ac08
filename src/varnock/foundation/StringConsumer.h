#pragma once
// StringConsumer: the interface of an object that receives strings one by one (a string array
// collecting the lines or names an engine produces).

namespace varnock {

class StringConsumer {
public:
    StringConsumer() = default;
    virtual ~StringConsumer();

    // Receives one NUL-terminated string; the base does nothing.
    virtual void consumeString(const char* text);
};

} // namespace varnock
