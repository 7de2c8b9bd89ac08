#pragma once
// ImapMsgSummary: the header summary of one message of a FETCH (FLAGS RFC822.SIZE BODYSTRUCTURE
// BODY.PEEK[HEADER]) response: its UID, the header section, the five system flags, the size the
// server states, and the attachments found in its BODYSTRUCTURE. ImapAttachment is one of those
// attachments: the file name and the size of the body part as the server states it (the encoded
// size). Both start zero, false or empty.

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

namespace varnock {

class ImapAttachment : public VarnockObject {
public:
    ImapAttachment() = default;
    ~ImapAttachment() override;

    StringBuffer filename;
    int size = 0;
};

class ImapMsgSummary : public VarnockObject {
public:
    ImapMsgSummary() = default;
    // Deletes the attachments.
    ~ImapMsgSummary() override;
    ImapMsgSummary(const ImapMsgSummary&) = delete;
    ImapMsgSummary& operator=(const ImapMsgSummary&) = delete;

    int getNumAttachments() const { return attachments.getSize(); }
    // The attachment at index, null outside the list.
    const ImapAttachment* getAttachment(int index) const
    {
        return static_cast<const ImapAttachment*>(attachments.objectAt(index));
    }
    // Takes ownership and appends; false (the attachment deleted) when the list cannot grow.
    bool appendAttachment(ImapAttachment* attachment);

    // The UID when the fetch was by UID (the caller of a single fetch sets it).
    int id = 0;
    bool isUid = false;
    // The header section as the server sent it.
    StringBuffer header;
    bool seen = false;
    bool deleted = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;
    // Owned ImapAttachment objects, in BODYSTRUCTURE order.
    ExtPtrArray attachments;
    // The RFC822.SIZE value.
    int size = 0;
};

} // namespace varnock
