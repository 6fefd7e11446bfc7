/*
 * Tests the JSON mapping of the analysis records Tom, Secao and Ondas. Each record is written by
 * assigning it to a json value and read back with get. The tests check the stored key names and
 * that every waveform field survives the round trip. They also check that a reset prev1200 stays
 * absent when read back, and that damaged waveform values throw a json exception whose message
 * names the field's path.
 */
#include "analysis/registros_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace k7;
using nlohmann::json;

namespace {

// Builds a waveform whose values sit at the edges the reader checks. Detail heights go up to 31
// and widths up to 7, since the damaged cases show 32 and -1 refused there. The prev100 heights
// are 15, since 16 is refused for that field.
Ondas ondasDeExemplo() {
  Ondas o;
  o.detalhe.h = {0, 31, 7};
  o.detalhe.w = {7, 0, 3};
  o.cor = {{1, 2, 3, 31}, {7, 7, 7, 0}, {0, 0, 0, 5}};
  o.prev400.h.assign(400, 31);
  o.prev400.w.assign(400, 7);
  o.prev100.h.assign(100, 15);
  o.prev1200 = std::vector<std::array<std::uint8_t, 6>>(1200, {7, 31, 30, 29, 28, 27});
  return o;
}

TEST(RegistrosJson, TomAndSecaoUseTheStoredFieldNames) {
  const Tom t{"F#m", 6, true, "11A", 0.25};
  const json j = t;
  EXPECT_EQ(j, json::parse(R"({"nome":"F#m","tonica":6,"menor":true,"camelot":"11A","confianca":0.25})"));
  const Tom volta = j.get<Tom>();
  EXPECT_EQ(volta.nome, "F#m");
  EXPECT_EQ(volta.tonica, 6);
  EXPECT_TRUE(volta.menor);
  EXPECT_EQ(volta.camelot, "11A");
  EXPECT_EQ(volta.confianca, 0.25);

  const json s = std::vector<Secao>{{0, "Intro"}, {15000.5, "Drop"}};
  EXPECT_EQ(s, json::parse(R"([{"ms":0.0,"nome":"Intro"},{"ms":15000.5,"nome":"Drop"}])"));
  const auto secoes = s.get<std::vector<Secao>>();
  ASSERT_EQ(secoes.size(), 2u);
  EXPECT_EQ(secoes[1].ms, 15000.5);
  EXPECT_EQ(secoes[1].nome, "Drop");
}

TEST(RegistrosJson, OndasRoundTripWithAndWithoutColourOverview) {
  Ondas o = ondasDeExemplo();
  json j = o;
  EXPECT_EQ(j["detalhe"]["h"], json::parse("[0,31,7]"));
  EXPECT_EQ(j["cor"][0], json::parse("[1,2,3,31]"));
  EXPECT_EQ(j["prev100"]["h"].size(), 100u);
  EXPECT_EQ(j["prev1200"][0], json::parse("[7,31,30,29,28,27]"));
  Ondas volta = j.get<Ondas>();
  EXPECT_EQ(volta.detalhe.h, o.detalhe.h);
  EXPECT_EQ(volta.detalhe.w, o.detalhe.w);
  EXPECT_EQ(volta.cor, o.cor);
  EXPECT_EQ(volta.prev400.h, o.prev400.h);
  EXPECT_EQ(volta.prev400.w, o.prev400.w);
  EXPECT_EQ(volta.prev100.h, o.prev100.h);
  EXPECT_EQ(volta.prev1200, o.prev1200);

  // After the reset the key is left out of the JSON, and reading into an Ondas that still holds a
  // prev1200 must clear it, not keep the stale one.
  o.prev1200.reset();
  j = o;
  EXPECT_FALSE(j.contains("prev1200"));
  volta = ondasDeExemplo();
  from_json(j, volta);
  EXPECT_FALSE(volta.prev1200.has_value()) << "an old value is not kept";
}

TEST(RegistrosJson, DamagedStoredWaveformsAreRefusedNamingTheField) {
  struct Caso {
    const char* ponteiro;
    json valor;
    const char* campo;
  };
  for (const auto& c : {Caso{"/detalhe/h/1", 32, "ondas.detalhe.h"}, Caso{"/detalhe/w/0", -1, "ondas.detalhe.w"},
                        Caso{"/prev100/h/0", 16, "ondas.prev100.h"},
                        Caso{"/cor/0", json::parse("[1,2,3]"), "ondas.cor"}, Caso{"/cor/1/3", 1.5, "ondas.cor"},
                        Caso{"/prev1200/5/0", 8, "ondas.prev1200"}, Caso{"/prev400/w", "x", "ondas.prev400.w"}}) {
    json j = ondasDeExemplo();
    // Assigning through a json_pointer replaces one element in place. For example, "/cor/0" puts a
    // three-element array where four are expected, "/cor/1/3" puts a non-integer in a colour
    // point, and "/prev400/w" replaces the whole array with a string.
    j[json::json_pointer(c.ponteiro)] = c.valor;
    try {
      (void)j.get<Ondas>();
      ADD_FAILURE() << c.ponteiro << " accepted";
    } catch (const json::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.campo), std::string::npos) << e.what();
    }
  }
  json semDetalhe = ondasDeExemplo();
  semDetalhe.erase("detalhe");
  EXPECT_THROW((void)semDetalhe.get<Ondas>(), json::exception);
  // A tonica of 12 is refused, so the stored tonic must lie in 0 to 11.
  EXPECT_THROW((void)json::parse(R"({"nome":"C","tonica":12,"menor":false,"camelot":"8B","confianca":0})").get<Tom>(),
               json::exception);
}

}  // namespace
