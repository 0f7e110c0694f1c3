// A pull parser for JSON (RFC 8259) over a report's bytes: one token at a time, so that a
// report of any size is read in constant memory beyond the longest string.
#pragma once

#include <cstdint>
#include <string>

#include "input.h"

enum class JsonToken {
    begin_object, end_object, begin_array, end_array, colon, comma,
    string, number, literal_true, literal_false, literal_null,
    end,   // the end of the input
    error  // not JSON, or reading failed (Input::failed); why says which
};

struct JsonLexer {
    Input* in = nullptr;
    JsonToken token = JsonToken::end;
    std::string text;  // a string's bytes with its escapes undone, or a number as written
    int64_t line = 0;  // the line of the token's first byte
    std::string why;   // for an error token, what is wrong
};

// Reads the next token. A string's escapes are undone; a lone \udc80..\udcff gives back the
// byte 0x80..0xff it stands for, as frmcmp writes the bytes of a name that are not UTF-8 (and
// as Python's surrogateescape reads them). Raw bytes must be UTF-8, strings at most
// MAX_LINE_BYTES long, and numbers at most 64 characters.
void next_token(JsonLexer& lexer);
