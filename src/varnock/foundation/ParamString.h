#pragma once
// ParamString: hides the double-quoted runs of a header value behind numbered placeholders
// "<[[n]]>" (n from 0), so that the rest can be split at ';', '=' and blanks without looking
// inside quotes; the runs are put back afterwards.
//
// Nothing of the value is lost and nothing is mistaken for a placeholder:
//  - a quoted run may be folded over lines (a line break followed by a blank or tab); the fold
//    stays inside the run;
//  - a quote that is not closed before the end of its line, or of the text, opens no run: the
//    quote and the bytes after it stay in the text as they were;
//  - a "<[[" already in the value is itself held aside as a run of its own (never requoted), so
//    restoring gives back the value exactly and no placeholder-looking text of the input can
//    pull in the contents of a quoted run.

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class ParamString {
public:
    // Values longer than this are not processed.
    static constexpr u32 MAX_INPUT_LENGTH = 100000000;

    ParamString() = default;
    ParamString(const ParamString&) = delete;
    ParamString& operator=(const ParamString&) = delete;
    virtual ~ParamString();

    // Clears the text and the runs; then, for a non-null, non-empty value of at most
    // MAX_INPUT_LENGTH bytes, copies it with each quoted run replaced by its placeholder.
    void setString(const char* value);
    // The text with placeholders.
    const char* getString() const { return m_text.getString(); }
    const StringBuffer& getText() const { return m_text; }
    // Number of runs held aside.
    int getNumParams() const { return m_runs.getSize(); }
    // The text of run index (without its quotes), null when out of range.
    const char* getParam(int index) const;
    // Replaces each placeholder "<[[n]]>" in text (n below the number of runs) by run n, wrapped
    // in double quotes when requote is set and the run was quoted. Inserted text is never scanned
    // again.
    void replaceParams(StringBuffer& text, bool requote) const;

private:
    enum RunKind { QuotedRun = 0, LiteralMarker = 1 };

    void clear();
    void addRun(const char* bytes, u32 n, RunKind kind);

    StringBuffer m_text;
    OwnedPtrArray<StringBuffer> m_runs;
    ExtIntArray m_kinds;
};

} // namespace varnock
