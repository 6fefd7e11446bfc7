/*
 * Quotes a field for CSV, doubling its quotes and putting an apostrophe before a formula-like
 * start.
 */
#include "base/csv.h"

namespace k7 {

std::string campoCsv(std::string_view v) {
  std::string r = "\"";
  if (!v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@' || v[0] == '\t' || v[0] == '\r'))
    r += '\'';
  for (char c : v) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

}  // namespace k7
