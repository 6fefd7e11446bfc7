#pragma once
// JSON forms of the analysis records, with the field names the collection stores them under.
// Reading checks types, shapes and value ranges and throws nlohmann::json::exception with the
// offending field named, so a damaged stored record is refused instead of half read.

#include <nlohmann/json_fwd.hpp>

#include "analysis/registros.h"

namespace k7 {

void to_json(nlohmann::json& j, const Tom& t);
void from_json(const nlohmann::json& j, Tom& t);
void to_json(nlohmann::json& j, const Secao& s);
void from_json(const nlohmann::json& j, Secao& s);
void to_json(nlohmann::json& j, const Ondas& o);
void from_json(const nlohmann::json& j, Ondas& o);

}  // namespace k7
