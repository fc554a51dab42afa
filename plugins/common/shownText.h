// orvplugins text for a user's terminal: the one escape set of the console and
// the host, so that nothing a user typed, a driver named or a library said
// reaches a terminal as a control sequence, and a long text is cut.
//
//   std::cerr << "orv-host: unknown option " << quotedText(argument) << "\n";
//
// Thread safety: the functions hold no state.
#ifndef ORV_PLUGINS_COMMON_SHOWNTEXT_H
#define ORV_PLUGINS_COMMON_SHOWNTEXT_H

#include <string>

namespace orvplugins {

// Control characters (C0, DEL and C1, U+0080 to U+009F) and each byte that is
// not part of well-formed UTF-8 are never shown raw: line breaks and tabs as
// \n, \r and \t, the others as \xHH for each of their bytes (U+009B as
// \xc2\x9b).
//
// escapedText also escapes the backslash and the quote character (when not
// 0) as \\ and \": the escapes a quoted string takes back, so what is shown
// can be typed again and a line break told from the two characters \n.
std::string escapedText(const std::string& text, char quote);
// Only the control characters and the bytes outside UTF-8 escaped, for names
// and for messages whose quoted parts are escaped already.
std::string shownText(const std::string& text);
// The text in single quotes with escapedText's escapes, for messages. A text
// that would show longer than 200 bytes is cut before the character that
// passes them, and its length follows: 'aaaa'... (10485760 bytes).
std::string quotedText(const std::string& text);
// A message shown as shownText shows it, cut as quotedText cuts (here after
// 1000 shown bytes) when a long text quoted inside it made it longer, so that
// an error stays one readable line: aaaa... (10485760 bytes).
std::string shownMessage(const std::string& message);

// Whether a name can be typed at the console as one word and shown as it
// is: not empty, none of untypedCharacters.
bool canBeTyped(const std::string& name);
// What such a name must not hold, for messages.
extern const char* const untypedCharacters;
// Throws std::invalid_argument with the reason when the name of a device
// cannot be typed at the console (canBeTyped).
void checkDeviceName(const std::string& name);

}  // namespace orvplugins

#endif
