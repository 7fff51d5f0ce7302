#pragma once

#include <QtGlobal>

// Follows the nesting of an XML stream byte by byte, to tell whether the bytes
// seen so far end between two elements directly under the stream's root (at a
// stanza's end), with no element, tag or other markup left open. A start tag
// named "stream:stream" before any stream or directly under the stream's root
// opens a new stream, as a stream restart after STARTTLS or authentication
// does, and an end tag of that name directly under the root ends it; inside a
// stanza, elements of that name are elements like any other.
//
// Markup that a stream does not carry (a document type declaration, an end tag
// without its start) makes the scanner give up: from then on it reports every
// place as a boundary, until reset.
class StanzaBoundaryScanner
{
public:
    void feed(const char* data, qsizetype size);
    bool atBoundary() const;
    bool gaveUp() const { return m_state == State::GaveUp; }
    void reset();

private:
    enum class State
    {
        Text,
        MarkupStart,
        StartTagName,
        StartTag,
        AttributeValue,
        EndTagName,
        EndTag,
        Instruction,
        Declaration,
        Comment,
        CData,
        GaveUp,
    };

    void takeNameByte(char byte);
    bool nameIsStream() const;
    void closeStartTag();
    void closeEndTag();
    void takeDeclarationByte(char byte);

    static constexpr int NAME_KEPT = 16;

    State m_state = State::Text;
    int m_depth = 0;
    // The name of the tag being read, as far as it is needed.
    char m_name[NAME_KEPT] = {};
    int m_nameLength = 0;
    // In a start tag: whether the last byte was '/', so that '>' closes an empty element.
    bool m_slash = false;
    char m_quote = 0;
    // How many of the closing bytes of a comment ("--"), a CDATA section ("]]")
    // or an instruction ("?") came last.
    int m_run = 0;
};
