// The Email object's attached messages (message/rfc822 parts), each handed out as an e-mail of
// its own, and the decomposition of an e-mail into one Mime object per leaf part. Finding and
// parsing the parts is the engine's.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include <memory>
#include <vector>

namespace varnock {

int ClsEmail::get_NumAttachedMessages()
{
    return runNoThrow(0, [&] {
        Email2* email = getEmail2();
        return email ? email->getNumAttachedMessages() : 0;
    });
}

ClsEmail* ClsEmail::GetAttachedMessage(int index)
{
    CallFrame frame(*this, "GetAttachedMessage");
    return frame.run(static_cast<ClsEmail*>(nullptr), [&]() -> ClsEmail* {
        Email2* email = engineOrError();
        if (!email) return nullptr;
        if (!checkIndex(IndexKind::AttachedMessage, index, email->getNumAttachedMessages()))
            return nullptr;
        std::unique_ptr<Email2> message = email->getAttachedMessage(index, &m_log);
        if (!message) {
            m_log.logError("Failed to load the attached message");
            m_log.logDataLong("index", index);
            return nullptr;
        }
        return new ClsEmail(std::move(message));
    });
}

bool ClsEmail::GetAttachedMessageFilenameX(int index, XString& out)
{
    out.clear();
    CallFrame frame(*this, "GetAttachedMessageFilename");
    return frame.run(false, [&] {
        Email2* email = engineOrError();
        if (!email) return false;
        StringBuffer name;
        if (!email->getAttachedMessageFilename(index, name)) {
            logIndexError(IndexKind::AttachedMessage, index, email->getNumAttachedMessages());
            return false;
        }
        out.setFromUtf8(name.getString());
        return true;
    });
}

std::unique_ptr<std::unique_ptr<ClsMime>[]> ClsEmail::Decompose(int& count) {
    count = 0;
    using MimeArray = std::unique_ptr<std::unique_ptr<ClsMime>[]>;
    return runNoThrow(MimeArray(), [&]() -> MimeArray {
        Email2* email = getEmail2();
        if (!email) return nullptr;
        std::vector<StringBuffer> texts;
        email->decompose(texts, nullptr);
        if (texts.empty()) return nullptr;
        MimeArray objects(new std::unique_ptr<ClsMime>[texts.size()]);
        int loaded = 0;
        for (const StringBuffer& text : texts) {
            if (text.getSize() == 0) continue;
            auto mime = std::make_unique<ClsMime>();
            if (mime->LoadMime(text)) objects[static_cast<size_t>(loaded++)] = std::move(mime);
        }
        count = loaded;
        return objects;
    });
}

} // namespace varnock
