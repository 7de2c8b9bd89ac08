// The Crypt object's members that compress before they encrypt: the bytes go through a one-entry
// in-memory Zip (SingleEntryZip.h) as raw deflate data, which the object's encryption then
// enciphers; the reverse decrypts and inflates.

#include <varnock/crypto/ClsCrypt.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/SingleEntryZip.h>

namespace varnock {

// Both read all of in before they write to out, so that in and out may be one buffer.
bool ClsCrypt::zipAndEncrypt(const DataBuffer& in, DataBuffer& out)
{
    DataBuffer packed;
    switch (SingleEntryZip::compress(in, packed, m_log)) {
    case SingleEntryZip::Status::Ok:
        break;
    case SingleEntryZip::Status::NoEntry:
        m_log.logError("Failed to append data to Zip");
        return false;
    default:
        m_log.logError("Failed to compress data");
        return false;
    }
    return encryptMember(packed, out, true);
}

bool ClsCrypt::decryptAndUnzip(const DataBuffer& in, DataBuffer& out)
{
    DataBuffer packed;
    if (!decryptMember(in, packed, true)) {
        m_log.logError("Decrypt failed");
        return false;
    }
    switch (SingleEntryZip::restore(packed, out, m_log)) {
    case SingleEntryZip::Status::Ok:
        return true;
    case SingleEntryZip::Status::NoEntry:
        m_log.logError("Failed to append compressed data");
        return false;
    default:
        // The restore has said why; a wrong key ends here too.
        return false;
    }
}

bool ClsCrypt::ZipAndEncrypt(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "ZipAndEncrypt");
    return frame.run(false, [&] {
        if (zipAndEncrypt(in, out)) return true;
        out.clear();
        return false;
    });
}

bool ClsCrypt::ZipAndEncryptStrX(XString& text, DataBuffer& out)
{
    CallFrame frame(*this, "ZipAndEncrypt");
    return frame.run(false, [&] {
        DataBuffer bytes;
        textToBytes(text, bytes);
        if (zipAndEncrypt(bytes, out)) return true;
        out.clear();
        return false;
    });
}

bool ClsCrypt::DecryptAndUnzip(const DataBuffer& in, DataBuffer& out)
{
    CallFrame frame(*this, "DecryptAndUnzip");
    return frame.run(false, [&] {
        if (decryptAndUnzip(in, out)) return true;
        out.clear();
        return false;
    });
}

bool ClsCrypt::DecryptAndUnzipStrX(const DataBuffer& in, XString& out)
{
    CallFrame frame(*this, "DecryptAndUnzip");
    return frame.run(false, [&] {
        out.clear();
        DataBuffer bytes;
        if (!decryptAndUnzip(in, bytes)) return false;
        bytesToString(bytes, out);
        return true;
    });
}

} // namespace varnock
