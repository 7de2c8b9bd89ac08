#include <varnock/xml/TextSlot.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace varnock {

namespace {

char g_emptyText[1] = {0};

// The largest text a slot holds: sizes are u32 and the NUL needs its byte.
constexpr u32 kMaxLength = 0xFFFFFFF0u;

} // namespace

void TextSlot::setEmpty()
{
    if (owned()) {
        len = 0;
        ptr[0] = 0;
        return;
    }
    ptr = g_emptyText;
    len = 0;
}

void TextSlot::reserve(u32 n)
{
    if (n > kMaxLength) throw std::bad_alloc();
    if (owned() && n + 1 <= cap) return;
    u32 newCap = n + 1;
    if (owned() && newCap < cap + cap / 2) {
        const u64 grown = static_cast<u64>(cap) + cap / 2;
        newCap = grown > kMaxLength ? kMaxLength : static_cast<u32>(grown);
    }
    if (newCap < 16) newCap = 16;
    char* block = static_cast<char*>(owned() ? std::realloc(ptr, newCap) : std::malloc(newCap));
    if (block == nullptr) throw std::bad_alloc();
    if (!owned()) {
        if (ptr != nullptr && len != 0) std::memcpy(block, ptr, len);
        if (ptr == nullptr) len = 0;
        block[len] = 0;
    }
    ptr = block;
    cap = newCap;
}

void TextSlot::assign(const char* text, u32 n)
{
    if (text == nullptr || n == 0) {
        setEmpty();
        return;
    }
    if (owned() && text >= ptr && text < ptr + cap) {
        // The source lies in our own block: move it to the front.
        std::memmove(ptr, text, n);
        len = n;
        ptr[n] = 0;
        return;
    }
    if (!owned() || n + 1 > cap) {
        char* block = static_cast<char*>(std::malloc(n + 1));
        if (block == nullptr) throw std::bad_alloc();
        std::memcpy(block, text, n);
        block[n] = 0;
        reset();
        ptr = block;
        cap = n + 1;
        len = n;
        return;
    }
    std::memcpy(ptr, text, n);
    len = n;
    ptr[n] = 0;
}

void TextSlot::append(const char* text, u32 n)
{
    if (n > kMaxLength - len) throw std::bad_alloc();
    if (!owned() && ptr != nullptr && text >= ptr && text <= ptr + len) {
        // Appending a part of our own borrowed text: copy it out before the slot moves.
        const u32 offset = static_cast<u32>(text - ptr);
        makeOwned();
        text = ptr + offset;
    }
    const u32 newLen = len + n;
    const char* ownBlock = owned() ? ptr : nullptr;
    const bool inside = ownBlock != nullptr && text >= ownBlock && text < ownBlock + cap;
    const u32 offset = inside ? static_cast<u32>(text - ownBlock) : 0;
    reserve(newLen);
    if (inside) text = ptr + offset;
    if (n != 0) std::memmove(ptr + len, text, n);
    len = newLen;
    ptr[len] = 0;
}

void TextSlot::reset()
{
    if (owned()) std::free(ptr);
    ptr = nullptr;
    len = 0;
    cap = 0;
}

void TextSlot::makeOwned()
{
    if (ptr == nullptr || owned()) return;
    char* block = static_cast<char*>(std::malloc(len + 1));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, ptr, len);
    block[len] = 0;
    ptr = block;
    cap = len + 1;
}

void TextSlot::shrinkToFit()
{
    if (!owned() || cap == len + 1) return;
    char* block = static_cast<char*>(std::realloc(ptr, len + 1));
    if (block == nullptr) return;
    ptr = block;
    cap = len + 1;
}

void TextSlot::swap(TextSlot& other)
{
    char* p = ptr;
    const u32 l = len;
    const u32 c = cap;
    ptr = other.ptr;
    len = other.len;
    cap = other.cap;
    other.ptr = p;
    other.len = l;
    other.cap = c;
}

} // namespace varnock
