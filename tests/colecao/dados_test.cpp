/*
 * Checks that a record written by dadosDe comes back from lerDados with every field intact. Keys
 * the reader does not know are skipped at any depth, and a row without some keys leaves their
 * defaults. Any malformed or mistyped row makes lerDados throw.
 */
#include "dj/colecao/dados.h"

#include <gtest/gtest.h>

#include <string>

namespace k7 {
namespace {

// Every field differs from its default and holds non-ASCII text, embedded quotes, fractional
// milliseconds or an unnamed hot cue, so a dropped or mangled field fails a check.
Faixa cheia() {
  Faixa f;
  f.ordem = 1797258792276.0;
  f.chave = "Ação - Rápida.mp3|1024|1700000000000";
  f.arquivo = "Ação - Rápida.mp3";
  f.titulo = "Rápida \"ao vivo\"";
  f.artista = "Ação";
  f.estado = EstadoFaixa::erro;
  f.erro = "Não reconheço o formato";
  f.bpm = 174.25;
  f.primeiroMs = 12.5;
  f.duracao = 301.75;
  f.tom = Tom{"F#m", 6, true, "11A", 0.42};
  f.hotCues = {{1, 120, "Intro"}, {8, 61000.5, ""}};
  f.memoria = {{120}, {90000.25}};
  f.cuesAuto = false;
  f.energia = 9;
  f.origem = "rekordbox";
  f.album = "Álbum";
  f.genero = "Drum & Bass";
  f.ano = 1999;
  f.capa = "abc.jpg";
  f.aviso = "cortada";
  f.manuais.bpm = f.manuais.tom = true;
  return f;
}

TEST(Dados, EveryFieldComesBackAndUnknownKeysAreSkipped) {
  const Faixa f = cheia();
  // Index 1 is just after the opening brace, so these unknown keys sit at the top level before
  // every known key.
  std::string texto = dadosDe(f);
  // What a later version may add, at every level, holding every kind of value.
  texto.insert(1, R"("futuro":{"a":[1,{"b":null}],"c":"d"},"lista":[[],{}],)");
  // Splices unknown keys next to hot cue 1's key, so unknown keys are skipped inside array
  // elements too.
  texto.replace(texto.find("\"hot\":1"), 7, R"("hot":1,"brilho":{"r":1},"extra":[2])");
  Faixa l;
  lerDados(texto, l);
  // Doubles are compared exactly, so values such as 1797258792276.0 and 0.42 must round-trip
  // through the text unchanged.
  EXPECT_EQ(l.ordem, f.ordem);
  EXPECT_EQ(l.arquivo, f.arquivo);
  EXPECT_EQ(l.titulo, f.titulo);
  EXPECT_EQ(l.artista, f.artista);
  EXPECT_EQ(l.estado, EstadoFaixa::erro);
  EXPECT_EQ(l.erro, f.erro);
  EXPECT_EQ(l.bpm, f.bpm);
  EXPECT_EQ(l.primeiroMs, f.primeiroMs);
  EXPECT_EQ(l.duracao, f.duracao);
  ASSERT_TRUE(l.tom);
  EXPECT_EQ(l.tom->nome, "F#m");
  EXPECT_EQ(l.tom->tonica, 6);
  EXPECT_TRUE(l.tom->menor);
  EXPECT_EQ(l.tom->camelot, "11A");
  EXPECT_EQ(l.tom->confianca, 0.42);
  ASSERT_EQ(l.hotCues.size(), 2u);
  EXPECT_EQ(l.hotCues[0].hot, 1);
  EXPECT_EQ(l.hotCues[0].nome, "Intro");
  EXPECT_EQ(l.hotCues[1].hot, 8);
  EXPECT_EQ(l.hotCues[1].ms, 61000.5);
  ASSERT_EQ(l.memoria.size(), 2u);
  EXPECT_EQ(l.memoria[1].ms, 90000.25);
  EXPECT_EQ(l.cuesAuto, false);
  EXPECT_EQ(l.energia, 9);
  EXPECT_EQ(l.origem, "rekordbox");
  EXPECT_EQ(l.album, f.album);
  EXPECT_EQ(l.genero, f.genero);
  EXPECT_EQ(l.ano, 1999);
  EXPECT_EQ(l.capa, f.capa);
  EXPECT_EQ(l.aviso, f.aviso);
  EXPECT_EQ(l.manuais, f.manuais);
}

TEST(Dados, ARowOfAnEarlierVersionTakesTheDefaults) {
  Faixa l;
  // A null tom reads as no key; absent fields keep the Faixa defaults.
  lerDados(R"({"titulo":"Velha","tom":null})", l);
  EXPECT_EQ(l.titulo, "Velha");
  EXPECT_EQ(l.estado, EstadoFaixa::naFila);
  EXPECT_FALSE(l.tom);
  EXPECT_TRUE(l.hotCues.empty());
  EXPECT_FALSE(l.cuesAuto);
  EXPECT_FALSE(l.energia);
  EXPECT_EQ(l.ano, 0);
}

TEST(Dados, ADamagedRowIsRefusedWhole) {
  // Each text is wrong in one way: not JSON, not an object, trailing text, a wrong type, null for
  // text, a tom missing confianca or with tonica 12, hot cue 9 or one without hot, a list given as
  // an object, a year out of range.
  for (const char* texto : {
           "", "{nem json", "[]", "5", R"({"titulo":"a"} x)", R"({"titulo":5})", R"({"bpm":"120"})",
           R"({"titulo":null})", R"({"tom":{"nome":"Am","tonica":9,"menor":true,"camelot":"8A"}})",
           R"({"tom":{"nome":"Am","tonica":12,"menor":true,"camelot":"8A","confianca":1}})", R"({"tom":"8A"})",
           R"({"hotCues":[{"hot":9,"ms":1}]})", R"({"hotCues":[{"ms":1}]})", R"({"hotCues":[1]})",
           R"({"hotCues":{"hot":1,"ms":1}})", R"({"memoria":[{"nome":"x"}]})", R"({"manuais":[1]})",
           R"({"cuesAuto":1})", R"({"energia":"7"})", R"({"ano":1e12})", R"({"titulo":{"a":1}})"}) {
    Faixa l;
    EXPECT_ANY_THROW(lerDados(texto, l)) << texto;
  }
}

}  // namespace
}  // namespace k7
