#pragma once
// Fields of the CSV files the program writes for spreadsheets.

#include <string>
#include <string_view>

namespace k7 {

// The field quoted (RFC 4180: inside double quotes, a quote doubled). A field that starts with
// "=", "+", "-", "@", a tab or a carriage return gets a leading "'" inside its quotes, so a
// spreadsheet never runs a title or an artist from outside as a formula.
std::string campoCsv(std::string_view v);

}  // namespace k7
