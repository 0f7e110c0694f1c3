// Names from the inputs made safe for the outputs: XML text for the chart, a JSON string,
// a CSV field, a TSV cell.
#pragma once

#include <string>
#include <string_view>

// XML metacharacters as entities; a byte that is not part of valid UTF-8, or a control
// character, as the visible text "\xHH".
std::string xml_escaped(std::string_view bytes);

// A JSON string with its quotes: control characters as \u00XX, a byte that is not part of
// valid UTF-8 as a lone surrogate \udcXX (as frmcmp writes such names).
std::string json_string(std::string_view bytes);

// A CSV field, quoted when it holds a comma, a double quote, a CR or a LF.
std::string csv_field(std::string_view bytes);

// A TSV cell: control characters (tabs and line breaks among them) as "\xHH".
std::string tsv_cell(std::string_view bytes);
