// Text in other encodings on its way to the CSV reader, which reads UTF-8
// (and any encoding that keeps ASCII as it is): UTF-16 as Excel's "Unicode
// text" export writes it, recognised by its byte-order mark (little or big
// endian), and Windows-1252 or ISO 8859-1, decoded to UTF-8 when asked.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "formats/byte_io.h"

namespace tarvik::runner {

// The single-byte encodings a file may be in besides UTF-8.
enum class text_encoding { utf8, cp1252, latin1 };

// The bytes of `in` as UTF-8: UTF-16 decoded whenever its byte-order mark
// begins the input (a UTF-8 byte-order mark put in its place), the
// single-byte encodings only with decode_single_byte (text bound for a .dta
// file; CSV to CSV copies those bytes as they are); otherwise in's bytes as
// they are.
// Invalid UTF-16 (an unpaired surrogate, an odd byte at the end) is a read
// error naming its byte. The source can seek as far as `in` can: back to
// the start, or forward to a position it reached before.
std::unique_ptr<byte_source> decoded(byte_source& in, text_encoding encoding, bool decode_single_byte);

// One byte of Windows-1252 as a Unicode code point (its undefined bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D as the C1 controls of the same value, as
// Windows decodes them).
char32_t cp1252_code_point(unsigned char byte);

// A code point appended as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// A file's text as UTF-8: as it is when it is UTF-8 already (the file's, or
// decoded on its way), else each byte decoded from the single-byte
// encoding. A CSV file copied to CSV keeps its bytes; its names and codes
// are matched, and quoted in messages, as this gives them.
std::string utf8_text(std::string_view text, text_encoding encoding);

}  // namespace tarvik::runner
