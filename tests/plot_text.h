// Reading a report held in a string, for frmcmp-plot's in-process tests.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "input.h"

// Reads text as a report called name; returns the error message, or "" with pairs filled.
inline std::string read_text(const std::string& text, std::vector<PlotPair>& pairs,
                             const char* name = "r.txt")
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return "no temporary file";
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    std::string error = read_report(file, name, pairs);
    std::fclose(file);
    return error;
}
