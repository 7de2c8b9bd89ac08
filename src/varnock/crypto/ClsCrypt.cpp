/*
 * Holds the settings, names, keys and text conversions on which the cipher, digest and signature
 * members build. Name setters clean the text, look it up in a table and store a small integer
 * code, and getters turn the code back into one fixed name; a name that is not found goes to
 * refuseName, which logs it and leaves the setting alone. Getters and setters run under runNoThrow
 * wrappers, so they open no log frame unless a name is refused. The conversions at the end read
 * m_charset and m_encodingMode at the time of the call, so changing either between encoding and
 * decoding changes the result.
 */
#include <varnock/crypto/ClsCrypt.h>

#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/CryptoSettings.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/SymmetricAlgorithm2.h>
#include <varnock/foundation/VarnockRand.h>
#include <varnock/foundation/VarnockUrl.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace varnock {

namespace {

constexpr char kVersion[] = "1.0.0";
constexpr u32 kIvSize = 16;

// Code 0 must stay free in these tables, because the match functions return it for "not found".
struct NameCode {
    const char* name;
    int code;
};

// Whole names after cleaning.
constexpr NameCode kCryptNames[] = {
    {"pki", ClsCrypt::kPki},           {"aes", ClsCrypt::kRijndael},
    {"rijndael", ClsCrypt::kRijndael}, {"rjindael", ClsCrypt::kRijndael},
    {"blowfish", ClsCrypt::kBlowfish}, {"twofish", ClsCrypt::kTwofish},
    {"none", ClsCrypt::kNone},
};
// Has one name per code, for the getter. The table above lists three names for kRijndael, and
// nameOf would report the first of them, "aes".
constexpr NameCode kCryptReported[] = {
    {"pki", ClsCrypt::kPki},           {"rijndael", ClsCrypt::kRijndael},
    {"blowfish", ClsCrypt::kBlowfish}, {"twofish", ClsCrypt::kTwofish},
    {"none", ClsCrypt::kNone},
};
// Each code has a single name here, so the same table serves the setter and the getter.
constexpr NameCode kHashNames[] = {
    {"sha1", ClsCrypt::kSha1},     {"sha256", ClsCrypt::kSha256}, {"sha384", ClsCrypt::kSha384},
    {"sha512", ClsCrypt::kSha512}, {"md2", ClsCrypt::kMd2},       {"md5", ClsCrypt::kMd5},
    {"haval", ClsCrypt::kHaval},
};
// Beginnings after cleaning, tried in this order.
constexpr NameCode kEncodingBeginnings[] = {
    {"base", ClsCrypt::kBase64}, {"q", ClsCrypt::kQp},    {"hex", ClsCrypt::kHex},
    {"ur", ClsCrypt::kUrl},      {"ht", ClsCrypt::kHtml},
};
// Kept apart from the beginnings, which are fragments: nameOf on that table would report "q"
// instead of "qp".
constexpr NameCode kEncodingReported[] = {
    {"base64", ClsCrypt::kBase64}, {"qp", ClsCrypt::kQp},     {"hex", ClsCrypt::kHex},
    {"url", ClsCrypt::kUrl},       {"html", ClsCrypt::kHtml},
};

// Gives the first entry with this code, or an empty text for a code the table lacks. The pointer
// refers to a string literal and stays valid.
template <size_t N> const char* nameOf(const NameCode (&table)[N], int code)
{
    for (const NameCode& e : table)
        if (e.code == code) return e.name;
    return "";
}

// The table holds lower-case names without hyphens, so the text must have been through cleaned
// first.
template <size_t N> int wholeMatch(const NameCode (&table)[N], const StringBuffer& text)
{
    for (const NameCode& e : table)
        if (text.equals(e.name)) return e.code;
    return 0;
}

template <size_t N> int beginningMatch(const NameCode (&table)[N], const StringBuffer& text)
{
    for (const NameCode& e : table)
        if (text.beginsWith(e.name)) return e.code;
    return 0;
}

// The setters' cleaning: UTF-8, '-' (and for some names ' ') removed, trimmed, lower-cased.
StringBuffer cleaned(XString& name, bool removeBlanks)
{
    // Hyphens go before the trimming, so that a blank hidden behind one is trimmed too: "AES -"
    // becomes "AES ", then "AES", then "aes".
    StringBuffer text(name.getUtf8());
    text.removeCharOccurrences('-');
    if (removeBlanks) text.removeCharOccurrences(' ');
    text.trimWhitespace();
    text.toLowerCase();
    return text;
}

bool isBlankOrBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Writes one byte as '=' and two upper-case hex digits: a blank (0x20) gives "=20", a carriage
// return "=0D". The cast to u8 keeps the index from going negative where char is signed.
void appendEscape(StringBuffer& out, char c)
{
    static const char hex[] = "0123456789ABCDEF";
    const char escape[] = {'=', hex[u8(c) >> 4], hex[u8(c) & 15], '\0'};
    out.append(escape);
}

// Quoted-printable text is trimmed before it is decoded, so a blank or line break at either end
// of it would be lost: those are written as their escapes (and a soft break at the very end is
// left out), which means the same bytes.
void protectQpEnds(StringBuffer& text)
{
    std::string s(text.getString(), text.getSize());
    // This has to come before the blanks are peeled off. Otherwise the line break of "abc=\r\n"
    // would be taken for data and the text would become "abc==0D=0A", which no longer means "abc".
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, "=\r\n") == 0) s.resize(s.size() - 3);
    std::string tail;
    // Blanks are taken from the back but inserted at the front of tail, so they keep their order.
    // A text of blanks alone ends up wholly in tail, which leaves nothing for the leading loop to
    // escape a second time.
    while (!s.empty() && isBlankOrBreak(s.back())) {
        tail.insert(tail.begin(), s.back());
        s.pop_back();
    }
    StringBuffer out;
    size_t start = 0;
    while (start < s.size() && isBlankOrBreak(s[start]))
        appendEscape(out, s[start++]);
    out.appendN(s.data() + start, int(s.size() - start));
    for (char c : tail)
        appendEscape(out, c);
    text.setString(out.getString());
}

void setText(XString& out, const char* utf8)
{
    out.setFromUtf8(utf8);
}

} // namespace

ClsCrypt::ClsCrypt()
{
    // The remaining defaults are member initialisers in the header; these two need calls, which
    // are wrapped so that an exception does not leave the constructor.
    runNoThrowVoid([&] {
        m_charset.setByCodePage(ansiCodePage());
        m_lastAlgorithm.setString("rijndael");
    });
}

ClsCrypt::~ClsCrypt() {}

// Returns false on either path, so a setter can return its result directly. The frame is opened
// here and not in the setters, which is why a known name leaves the log untouched while a refused
// one starts it afresh. The text reads, for example, "Unknown hash algorithm: the setting is left
// as it was."
bool ClsCrypt::refuseName(const char* method, const char* what, XString& name)
{
    CallFrame frame(*this, method);
    return frame.run(false, [&] {
        StringBuffer text("Unknown ");
        text.append(what);
        text.append(": the setting is left as it was.");
        m_log.logError(text.getString());
        m_log.logData("name", name.getUtf8());
        return false;
    });
}

// ---- names

void ClsCrypt::get_CryptAlgorithmX(XString& out)
{
    runNoThrowVoid([&] { setText(out, nameOf(kCryptReported, m_cryptAlgorithm)); });
}

// "AES" is cleaned to "aes" and stored as kRijndael, so the getter then reports "rijndael". Inner
// blanks are kept here, so "two fish" is refused.
bool ClsCrypt::put_CryptAlgorithmX(XString& name)
{
    const int code = runNoThrow(0, [&] { return wholeMatch(kCryptNames, cleaned(name, false)); });
    if (code == 0) return refuseName("put_CryptAlgorithm", "encryption algorithm", name);
    m_cryptAlgorithm = code;
    return true;
}

void ClsCrypt::get_HashAlgorithmX(XString& out)
{
    runNoThrowVoid([&] { setText(out, nameOf(kHashNames, m_hashAlgorithm)); });
}

// "SHA-256" loses its hyphen, matches "sha256" and stores kSha256.
bool ClsCrypt::put_HashAlgorithmX(XString& name)
{
    const int code = runNoThrow(0, [&] { return wholeMatch(kHashNames, cleaned(name, false)); });
    if (code == 0) return refuseName("put_HashAlgorithm", "hash algorithm", name);
    m_hashAlgorithm = code;
    return true;
}

void ClsCrypt::get_EncodingModeX(XString& out)
{
    runNoThrowVoid([&] { setText(out, nameOf(kEncodingReported, m_encodingMode)); });
}

// Only the beginning counts: "Quoted-Printable" becomes "quotedprintable" and matches "q". "html"
// is accepted as a setting, but encodeByEncodingMode and decodeByEncodingMode then fail.
bool ClsCrypt::put_EncodingModeX(XString& name)
{
    const int code =
        runNoThrow(0, [&] { return beginningMatch(kEncodingBeginnings, cleaned(name, true)); });
    if (code == 0) return refuseName("put_EncodingMode", "encoding mode", name);
    m_encodingMode = code;
    return true;
}

void ClsCrypt::get_CipherModeX(XString& out)
{
    runNoThrowVoid([&] { setText(out, m_cipherMode != 0 ? "ecb" : "cbc"); });
}

bool ClsCrypt::put_CipherModeX(XString& name)
{
    // Unknown is -1 here and not 0, because 0 is the code of CBC.
    const int mode = runNoThrow(-1, [&] {
        StringBuffer text = cleaned(name, true);
        return text.beginsWith("cb") ? 0 : text.beginsWith("ec") ? 1 : -1;
    });
    if (mode < 0) return refuseName("put_CipherMode", "cipher mode", name);
    m_cipherMode = mode;
    return true;
}

void ClsCrypt::get_CompressionAlgorithmX(XString& out)
{
    runNoThrowVoid([&] { setText(out, "bzip2"); });
}

// With a single algorithm there is nothing to store; refuseName runs only when the name is not
// "bzip2".
bool ClsCrypt::put_CompressionAlgorithmX(XString& name)
{
    const bool known = runNoThrow(false, [&] { return cleaned(name, false).equals("bzip2"); });
    return known || refuseName("put_CompressionAlgorithm", "compression algorithm", name);
}

// ---- plain settings

int ClsCrypt::get_KeyLength()
{
    return m_keyLength;
}

void ClsCrypt::put_KeyLength(int bits)
{
    m_keyLength = bits;
}

int ClsCrypt::get_PaddingScheme()
{
    return m_paddingScheme;
}

void ClsCrypt::put_PaddingScheme(int scheme)
{
    m_paddingScheme = scheme;
}

void ClsCrypt::get_CharsetX(XString& out)
{
    runNoThrowVoid([&] { setText(out, m_charset.getName()); });
}

void ClsCrypt::put_CharsetX(XString& name)
{
    runNoThrowVoid([&] {
        StringBuffer text(name.getUtf8());
        text.toLowerCaseAscii();
        text.trimWhitespace();
        // Code page 0 marks a name that setByName could not resolve. Such a name falls back to the
        // ANSI code page without a log line, unlike the algorithm names, which are refused.
        if (!text.equals("ansi")) m_charset.setByName(text.getString());
        if (text.equals("ansi") || m_charset.getCodePage() == 0)
            m_charset.setByCodePage(ansiCodePage());
    });
}

void ClsCrypt::get_SecretKey(DataBuffer& out)
{
    // The second lambda runs when the copy is cut short by an exception and empties out, so that
    // the caller cannot take part of a key for the whole.
    runNoThrowVoid([&] { out.copyFrom(m_secretKey); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsCrypt::put_SecretKey(const DataBuffer& key)
{
    runNoThrowVoid([&] { m_secretKey.copyFrom(key); });
}

bool ClsCrypt::get_IV(DataBuffer& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        if (!m_hasIv) return false;
        out.copyFrom(m_iv);
        return true;
    });
}

void ClsCrypt::put_IV(const DataBuffer& iv)
{
    runNoThrowVoid([&] {
        // A short IV is ignored and an earlier one stays in force; of 20 bytes the first 16 are
        // kept. An IV stored here or by GenerateRandomIV is thus kIvSize bytes long.
        if (iv.getSize() < kIvSize) return;
        m_iv.clear();
        m_iv.append(iv.getData2(), kIvSize);
        m_hasIv = true;
    });
}

bool ClsCrypt::get_UseStandardSearchCertStores()
{
    return m_useStandardStores;
}

void ClsCrypt::put_UseStandardSearchCertStores(bool use)
{
    m_useStandardStores = use;
}

void ClsCrypt::get_LastAlgorithmX(XString& out)
{
    runNoThrowVoid([&] { setText(out, m_lastAlgorithm.getString()); });
}

void ClsCrypt::get_LastCertSubjectX(XString& out)
{
    runNoThrowVoid([&] { setText(out, m_lastCertSubject.getString()); });
}

void ClsCrypt::get_EncryptCertSubjectX(XString& out)
{
    runNoThrowVoid([&] { setText(out, m_encryptCertSubject.getString()); });
}

void ClsCrypt::get_SigningCertSubjectX(XString& out)
{
    runNoThrowVoid([&] { setText(out, m_signingCertSubject.getString()); });
}

void ClsCrypt::get_VersionX(XString& out)
{
    runNoThrowVoid([&] { setText(out, kVersion); });
}

void ClsCrypt::SetAlgorithmRijndael()
{
    m_cryptAlgorithm = kRijndael;
}

void ClsCrypt::SetAlgorithmBlowfish()
{
    m_cryptAlgorithm = kBlowfish;
}

void ClsCrypt::SetAlgorithmTwofish()
{
    m_cryptAlgorithm = kTwofish;
}

// Chooses the certificate-based PKCS#7 path, the same code as the name "pki", and that is what
// get_CryptAlgorithmX reports afterwards.
void ClsCrypt::SetAlgorithmRSA()
{
    m_cryptAlgorithm = kPki;
}

void ClsCrypt::SetModeECB()
{
    m_cipherMode = 1;
}

void ClsCrypt::SetModeCBC()
{
    m_cipherMode = 0;
}

// ---- keys and IVs

void ClsCrypt::SetSecretKeyViaPassPhraseX(XString& password)
{
    // The password is taken in its ANSI form whatever Charset says, whereas GenerateSecretKeyX
    // uses Charset. A password with non-ASCII letters can therefore give different keys in the two
    // members.
    runNoThrowVoid([&] {
        SymmetricAlgorithm2 derive;
        derive.setPassword(password.getAnsi());
        derive.getKey(m_secretKey);
    });
}

bool ClsCrypt::GenerateSecretKeyX(XString& password, DataBuffer& out)
{
    CallFrame frame(*this, "GenerateSecretKey");
    return frame.run(false, [&] {
        SymmetricAlgorithm2 derive;
        derive.setPasswordInCodePage(password, m_charset.getCodePage());
        derive.getKey(out);
        // With KeyLength 128, keep is 16, so a derived key of 32 bytes loses its last 16; with 256
        // nothing is cut. The test for a positive length keeps a negative one from becoming a huge
        // unsigned number in the casts below.
        const int keep = m_keyLength > 0 ? m_keyLength / 8 : 0;
        if (out.getSize() > u32(keep)) out.shorten(out.getSize() - u32(keep));
        return true;
    });
}

// CBC decryption needs the same IV, so the caller has to read it back with get_IV and keep it with
// the encrypted data.
void ClsCrypt::GenerateRandomIV()
{
    runNoThrowVoid([&] {
        u8 iv[kIvSize];
        if (!VarnockRand::secureBytes(iv, sizeof iv)) return;
        m_iv.clear();
        m_iv.append(iv, sizeof iv);
        m_hasIv = true;
    });
}

// ---- text and bytes

void ClsCrypt::textToBytes(XString& text, DataBuffer& out)
{
    out.clear();
    text.getConverted(m_charset, out);
}

void ClsCrypt::bytesToUtf16Text(const DataBuffer& bytes, XString& out)
{
    out.clear();
    DataBuffer units;
    EncodingConvert converter;
    converter.convert(m_charset.getCodePage(), codepage::kUtf16Le, bytes.getData2(),
                      bytes.getSize(), units);
    // Two bytes make one unit; an odd byte at the end would be dropped.
    const u32 count = units.getSize() / 2;
    std::u16string text(count, u'\0');
    const u8* p = units.getData2();
    // The low byte comes first, so AC 20 gives 0x20AC whatever the byte order of the machine. The
    // length is passed on below, so no terminator is needed.
    for (u32 i = 0; i < count; ++i)
        text[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    out.setFromUnicode2(text.data(), int(count));
}

void ClsCrypt::bytesToString(const DataBuffer& bytes, XString& out)
{
    out.clear();
    DataBuffer utf8;
    EncodingConvert converter;
    converter.convert(m_charset.getCodePage(), codepage::kUtf8, bytes.getData2(), bytes.getSize(),
                      utf8);
    // The text ends at its first NUL.
    utf8.appendChar('\0');
    // setFromUtf8 gets no length and relies on the NUL just added, which also gives it something
    // to read when the conversion produced nothing.
    out.setFromUtf8(reinterpret_cast<const char*>(utf8.getData2()));
}

// Opens no frame of its own, so its message joins the log of the member that calls it. On failure
// out is already empty.
bool ClsCrypt::encodeByEncodingMode(const DataBuffer& in, XString& out)
{
    out.clear();
    StringBuffer text;
    switch (m_encodingMode) {
    case kBase64:
        ContentCoding().encodeBase64NoCrLf(in.getData2(), in.getSize(), text);
        break;
    case kQp:
        ContentCoding().encodeQuotedPrintable(in.getData2(), in.getSize(), text);
        // Needed because decodeByEncodingMode trims its text: data ending in a blank is written
        // with "=20" at the end and so survives the round trip.
        protectQpEnds(text);
        break;
    case kHex:
        in.toHexString(text);
        break;
    case kUrl:
        VarnockUrl::urlEncodeBytes(in, text);
        break;
    default:
        m_log.logError("Encoding mode html names no encoding of binary data: choose base64, qp, "
                       "hex or url.");
        return false;
    }
    out.setFromUtf8(text.getString());
    return true;
}

bool ClsCrypt::decodeByEncodingMode(XString& in, DataBuffer& out)
{
    out.clear();
    StringBuffer text(in.getUtf8());
    // In Base64 and hex, white space at the ends carries no data, and protectQpEnds has escaped it
    // in quoted-printable. In url text it may be data, so it is kept.
    if (m_encodingMode != kUrl) text.trimWhitespace();
    switch (m_encodingMode) {
    case kBase64:
        if (!ContentCoding().decodeBase64ToDataBuffer(text.getString(), text.getSize(), out)) {
            m_log.logError("The text is not valid Base64.");
            return false;
        }
        return true;
    case kQp:
        ContentCoding::decodeQuotedPrintableToDataBuffer(text.getString(), text.getSize(), out);
        return true;
    case kHex:
        text.hexStringToBinary(out);
        return true;
    case kUrl:
        VarnockUrl::urlDecodeToBytes(text, out);
        return true;
    default:
        m_log.logError("Encoding mode html names no encoding of binary data: choose base64, qp, "
                       "hex or url.");
        return false;
    }
}

} // namespace varnock
