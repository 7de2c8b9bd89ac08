#include <varnock/xml/TreeInfo.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/TreeNode.h>

#include <atomic>
#include <cstring>

namespace varnock {

namespace {

std::atomic<u32> g_nextDocId{100};

// Ids are positive 32-bit numbers; after 2^31 - 1 documents the count starts again from 0.
s32 takeDocId()
{
    return static_cast<s32>(g_nextDocId.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu);
}

} // namespace

TreeInfo::TreeInfo() : m_docId(takeDocId()) {}

TreeInfo::~TreeInfo() = default;

void TreeInfo::setDeclaration(std::unique_ptr<TreeNode> declaration)
{
    m_declaration = std::move(declaration);
}

void TreeInfo::setDoctypeText(const char* text)
{
    if (text == nullptr || *text == 0) {
        m_doctypeText.reset();
        return;
    }
    m_doctypeText.reset(new StringBuffer(text));
}

void TreeInfo::addHandles(s32 n)
{
    const s64 sum = static_cast<s64>(m_handleCount) + n;
    m_handleCount = sum < 0 ? 0 : (sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<s32>(sum));
}

} // namespace varnock
