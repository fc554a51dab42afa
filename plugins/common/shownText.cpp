#include "shownText.h"

#include <algorithm>
#include <stdexcept>

namespace orvplugins {

namespace {

const char* const hexDigits = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence that starts at the index, or
// 0 when the byte there starts none (a stray continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF or a cut sequence).
std::size_t utf8SequenceLength(const std::string& text, std::size_t index) {
    const unsigned char lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() - index < length) return 0;
    for (std::size_t next = 1; next < length; ++next) {
        const unsigned char continuation = static_cast<unsigned char>(text[index + next]);
        if (continuation < low || continuation > high) return 0;
        low = 0x80;
        high = 0xbf;
    }
    return length;
}

void appendHexEscapes(std::string& shown, const std::string& text, std::size_t index, std::size_t length) {
    for (std::size_t byte = index; byte < index + length; ++byte) {
        const unsigned char code = static_cast<unsigned char>(text[byte]);
        shown += "\\x";
        shown += hexDigits[code >> 4];
        shown += hexDigits[code & 0xf];
    }
}

// A C0 control character, DEL or a C1 control character (U+0080 to U+009F),
// given a well-formed sequence of the length at the index.
bool isControlCharacter(const std::string& text, std::size_t index, std::size_t length) {
    const unsigned char code = static_cast<unsigned char>(text[index]);
    if (length == 1) return code < 0x20 || code == 0x7f;
    return length == 2 && code == 0xc2 && static_cast<unsigned char>(text[index + 1]) < 0xa0;
}

// Appends how the character at the index is shown; returns how many bytes of
// the text it takes. Line breaks and tabs take their short escapes; other
// control characters and each byte that is not part of well-formed UTF-8 are
// escaped as \xHH, byte by byte, so that nothing reaches a terminal as a
// control sequence. With `escapes` on, the backslash and the quote character
// (when not 0) are escaped too, so that the shown text can be typed back.
std::size_t appendShownCharacter(std::string& shown, const std::string& text, std::size_t index, char quote,
                                 bool escapes) {
    const std::size_t length = utf8SequenceLength(text, index);
    if (length == 0) {
        appendHexEscapes(shown, text, index, 1);
        return 1;
    }
    const char character = text[index];
    if (length == 1) {
        const char* const shortEscape = character == '\n'   ? "\\n"
                                        : character == '\t' ? "\\t"
                                        : character == '\r' ? "\\r"
                                                            : nullptr;
        if (shortEscape != nullptr) {
            shown += shortEscape;
            return 1;
        }
        if (escapes && (character == '\\' || (quote != 0 && character == quote))) {
            shown += '\\';
            shown += character;
            return 1;
        }
    }
    if (isControlCharacter(text, index, length)) {
        appendHexEscapes(shown, text, index, length);
    } else {
        shown.append(text, index, length);
    }
    return length;
}

// The text shown character by character as long as the shown form stays
// within `limit` bytes; `*taken` is the number of text bytes shown.
std::string shownUpTo(const std::string& text, char quote, bool escapes, std::size_t limit, std::size_t* taken) {
    std::string shown;
    shown.reserve(std::min(text.size(), limit));
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t before = shown.size();
        const std::size_t length = appendShownCharacter(shown, text, index, quote, escapes);
        if (shown.size() > limit) {
            shown.resize(before);
            break;
        }
        index += length;
    }
    *taken = index;
    return shown;
}

const std::size_t noLimit = static_cast<std::size_t>(-1);
// The most a quoted piece of a message shows of the text it quotes.
const std::size_t quotedLimit = 200;

// The most a whole message shows.
const std::size_t messageLimit = 1000;

// What follows a cut text: "... (<length> bytes)", nothing when it was whole.
std::string cutNote(const std::string& text, std::size_t taken) {
    if (taken == text.size()) return std::string();
    return "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string escapedText(const std::string& text, char quote) {
    std::size_t taken = 0;
    return shownUpTo(text, quote, true, noLimit, &taken);
}

std::string shownText(const std::string& text) {
    std::size_t taken = 0;
    return shownUpTo(text, 0, false, noLimit, &taken);
}

std::string quotedText(const std::string& text) {
    std::size_t taken = 0;
    const std::string shown = shownUpTo(text, 0, true, quotedLimit, &taken);
    return "'" + shown + "'" + cutNote(text, taken);
}

std::string shownMessage(const std::string& message) {
    std::size_t taken = 0;
    const std::string shown = shownUpTo(message, 0, false, messageLimit, &taken);
    return shown + cutNote(message, taken);
}

// A device name is the first piece of the names of all its objects, which
// the console takes as words of a line and shows as they are.
const char* const untypedCharacters = "a blank, a quote, a control character or a byte that is not UTF-8";

bool canBeTyped(const std::string& name) {
    if (name.empty()) return false;
    bool plainAscii = true;
    for (const char character : name) {
        if (character == ' ' || character == '"' || character == '\'') return false;
        if (character <= ' ' || character >= '\x7f') plainAscii = false;
    }
    // Most names are printable ASCII; the others are shown to tell.
    return plainAscii || shownText(name) == name;
}

void checkDeviceName(const std::string& name) {
    if (name.empty()) throw std::invalid_argument("the device name is empty");
    if (!canBeTyped(name)) {
        throw std::invalid_argument("the device name " + quotedText(name) + " holds " + untypedCharacters);
    }
}

}  // namespace orvplugins
