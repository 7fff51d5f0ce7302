#include "xmpp/client/stanzaboundaryscanner.h"

#include <cstring>

namespace {

const char STREAM_NAME[] = "stream:stream";
const char COMMENT_OPEN[] = "--";
const char CDATA_OPEN[] = "[CDATA[";

bool isSpace(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Whether the first `length` bytes of `text` begin `opening`.
bool begins(const char* opening, const char* text, int length)
{
    return int(std::strlen(opening)) >= length && std::memcmp(text, opening, size_t(length)) == 0;
}

} // namespace

void StanzaBoundaryScanner::reset()
{
    *this = StanzaBoundaryScanner();
}

bool StanzaBoundaryScanner::atBoundary() const
{
    return m_state == State::GaveUp || (m_state == State::Text && m_depth <= 1);
}

void StanzaBoundaryScanner::feed(const char* data, qsizetype size)
{
    // Each state either takes the byte at `at` (break) or hands it, or the
    // place past the markup it searched for, on to the next state (continue).
    qsizetype at = 0;
    while (at < size) {
        const char byte = data[at];
        switch (m_state) {
        case State::GaveUp:
            return;
        case State::Text: {
            const void* open = std::memchr(data + at, '<', size_t(size - at));
            if (!open)
                return;
            at = static_cast<const char*>(open) - data + 1;
            m_state = State::MarkupStart;
            continue;
        }
        case State::MarkupStart:
            m_nameLength = 0;
            m_run = 0;
            if (byte == '/') {
                m_state = State::EndTagName;
            } else if (byte == '?') {
                m_state = State::Instruction;
            } else if (byte == '!') {
                m_state = State::Declaration;
            } else {
                m_state = State::StartTagName;
                m_slash = false;
                takeNameByte(byte);
            }
            break;
        case State::StartTagName:
            if (isSpace(byte) || byte == '/' || byte == '>') {
                m_state = State::StartTag;
                continue;
            }
            takeNameByte(byte);
            break;
        case State::StartTag:
            if (byte == '>') {
                closeStartTag();
            } else if (byte == '"' || byte == '\'') {
                m_quote = byte;
                m_slash = false;
                m_state = State::AttributeValue;
            } else {
                m_slash = byte == '/';
            }
            break;
        case State::AttributeValue: {
            const void* closing = std::memchr(data + at, m_quote, size_t(size - at));
            if (!closing)
                return;
            at = static_cast<const char*>(closing) - data + 1;
            m_state = State::StartTag;
            continue;
        }
        case State::EndTagName:
            if (isSpace(byte) || byte == '>') {
                m_state = State::EndTag;
                continue;
            }
            takeNameByte(byte);
            break;
        case State::EndTag:
            if (byte == '>')
                closeEndTag();
            else if (!isSpace(byte))
                m_state = State::GaveUp;
            break;
        case State::Instruction:
            if (byte == '>' && m_run > 0)
                m_state = State::Text;
            m_run = byte == '?' ? 1 : 0;
            break;
        case State::Declaration:
            takeDeclarationByte(byte);
            break;
        case State::Comment:
        case State::CData: {
            const char closing = m_state == State::Comment ? '-' : ']';
            if (byte == '>' && m_run >= 2)
                m_state = State::Text;
            m_run = byte == closing ? qMin(m_run + 1, 2) : 0;
            break;
        }
        }
        ++at;
    }
}

void StanzaBoundaryScanner::takeNameByte(char byte)
{
    if (m_nameLength < NAME_KEPT)
        m_name[m_nameLength] = byte;
    // Past what is kept, the length only says that the name is longer.
    if (m_nameLength <= NAME_KEPT)
        ++m_nameLength;
}

bool StanzaBoundaryScanner::nameIsStream() const
{
    return m_nameLength == int(sizeof(STREAM_NAME)) - 1 &&
           std::memcmp(m_name, STREAM_NAME, sizeof(STREAM_NAME) - 1) == 0;
}

void StanzaBoundaryScanner::closeStartTag()
{
    m_state = State::Text;
    if (m_slash)
        return;
    // Where a stanza could begin, the stream's start tag begins the stream
    // anew (a restart); inside a stanza it is an element like any other.
    if (nameIsStream() && m_depth <= 1)
        m_depth = 1;
    else
        ++m_depth;
}

void StanzaBoundaryScanner::closeEndTag()
{
    m_state = State::Text;
    // Directly under the root, an end tag named like the stream closes the
    // stream or an element of that name taken for a restart: either way the
    // bytes after it come between stanzas (none follow the stream's real end).
    if (m_depth > 1)
        --m_depth;
    else if (m_depth == 0 || !nameIsStream())
        m_state = State::GaveUp;
}

void StanzaBoundaryScanner::takeDeclarationByte(char byte)
{
    takeNameByte(byte);
    const int length = m_nameLength;
    if (length == int(sizeof(COMMENT_OPEN)) - 1 && begins(COMMENT_OPEN, m_name, length)) {
        m_state = State::Comment;
        m_run = 0;
    } else if (length == int(sizeof(CDATA_OPEN)) - 1 && begins(CDATA_OPEN, m_name, length)) {
        m_state = State::CData;
        m_run = 0;
    } else if (!begins(COMMENT_OPEN, m_name, length) && !begins(CDATA_OPEN, m_name, length)) {
        m_state = State::GaveUp;
    }
}
