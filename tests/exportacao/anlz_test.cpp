/*
 * Checks the writer and reader of tagged analysis files. gradeFixa builds a fixed beat grid.
 * montarDat and montarExt serialize a DescricaoAnlz into a 28-byte PMAI header followed by
 * big-endian sections, and lerAnlz parses such bytes into a LeituraAnlz. The tests compare the
 * parsed result, and also raw bytes read through be32, be16 and secoes, which walk the sections
 * without using the reader. Real fixture files, truncated copies and randomly damaged copies check
 * that the reader either parses or throws runtime_error.
 */
#include "dj/exportacao/anlz.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/arquivos_de_teste.h"

namespace k7 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian 32-bit value. at() throws std::out_of_range past the end, so a bad offset
// fails the test instead of reading stray memory.
std::uint32_t be32(const Bytes& b, std::size_t pos) {
  return static_cast<std::uint32_t>(b.at(pos)) << 24 | b.at(pos + 1) << 16 | b.at(pos + 2) << 8 | b.at(pos + 3);
}
std::uint32_t be16(const Bytes& b, std::size_t pos) {
  return b.at(pos) << 8 | b.at(pos + 1);
}

// Where each section starts, walking the lengths straight from the bytes.
std::map<std::string, std::vector<std::size_t>> secoes(const Bytes& b) {
  std::map<std::string, std::vector<std::size_t>> r;
  // Starts at the header length stored in bytes 4–7. Each section holds its tag in its first 4
  // bytes and its total length at offset 8. Repeated tags such as PCOB collect every offset in
  // file order. The walk stops when fewer than 12 bytes remain.
  for (std::size_t o = be32(b, 4); o + 12 <= b.size(); o += be32(b, o + 8))
    r[std::string(b.begin() + static_cast<std::ptrdiff_t>(o), b.begin() + static_cast<std::ptrdiff_t>(o) + 4)]
        .push_back(o);
  return r;
}

std::vector<std::string> tags(const LeituraAnlz& l) {
  std::vector<std::string> r;
  for (const auto& s : l.secoes) r.push_back(s.tag);
  return r;
}
std::vector<std::uint32_t> totais(const LeituraAnlz& l) {
  std::vector<std::uint32_t> r;
  for (const auto& s : l.secoes) r.push_back(s.total);
  return r;
}

// A 300 s track at 128 bpm with its first beat at 100 ms, full-size waveforms, three hot cues and
// two memory cues. The cue times 30100.4 and 60100.5 are written as 30100 and 60101, which checks
// rounding.
DescricaoAnlz descricao() {
  DescricaoAnlz d;
  d.caminho = "/Contents/Artist/Artist - Title.mp3";
  d.bpm = 128;
  d.primeiroMs = 100;
  d.duracao = 300;
  d.ondas.prev400.h.assign(400, 10);
  d.ondas.prev400.w.assign(400, 3);
  d.ondas.prev100.h.assign(100, 7);
  d.ondas.detalhe.h.assign(45000, 12);
  d.ondas.detalhe.w.assign(45000, 2);
  d.ondas.cor.assign(45000, {1, 2, 3, 12});
  d.hotCues = {{1, 100, "Intro"}, {2, 30100.4, ""}, {3, 60100.5, "Drop"}};
  d.memoria = {{100}, {45000}};
  return d;
}

TEST(GradeFixa, BatidasDe128BpmComTemposArredondadosSoAoGravar) {
  const auto g = gradeFixa(128, 100, 300);
  ASSERT_EQ(g.size(), 640u);
  const std::vector<std::uint32_t> tempos = {100, 569, 1038, 1506, 1975};
  for (std::size_t k = 0; k < tempos.size(); ++k) {
    EXPECT_EQ(std::llround(g[k].ms), tempos[k]) << k;
    EXPECT_EQ(g[k].numero, static_cast<int>(k % 4 + 1));
  }
  EXPECT_DOUBLE_EQ(g[639].ms, 100 + 639 * 468.75);
  EXPECT_EQ(g[639].numero, 4);

  const LeituraAnlz l = lerAnlz(montarDat(descricao()));
  ASSERT_EQ(l.batidas.size(), 640u);
  EXPECT_EQ(l.secoes[2].tag, "PQTZ");
  // 24 header bytes + 640 beats x 8 bytes = 5144.
  EXPECT_EQ(l.secoes[2].total, 5144u);
  for (std::size_t k = 0; k < tempos.size(); ++k) {
    EXPECT_EQ(l.batidas[k].ms, tempos[k]);
    EXPECT_EQ(l.batidas[k].tempo, 12800u);
    EXPECT_EQ(l.batidas[k].numero, static_cast<int>(k % 4 + 1));
  }
  EXPECT_EQ(l.batidas[639].ms, 299631u);  // 100 + 639 x 468.75 = 299631.25

  // No tempo: the single beat at the first beat, when it lies within the track.
  ASSERT_EQ(gradeFixa(0, 250, 10).size(), 1u);
  EXPECT_EQ(gradeFixa(0, 250, 10)[0].ms, 250);
  EXPECT_TRUE(gradeFixa(0, 20000, 10).empty());
  EXPECT_TRUE(gradeFixa(120, 0, 0).empty());
  EXPECT_EQ(gradeFixa(127.5, 0, 60).front().bpm, 127.5);
}

TEST(MontarDat, SecoesNaOrdemComSeusTamanhos) {
  const Bytes b = montarDat(descricao());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PMAI");
  EXPECT_EQ(be32(b, 4), 28u);
  EXPECT_EQ(be32(b, 8), b.size());
  EXPECT_EQ(be32(b, 12), 1u);
  EXPECT_EQ(be32(b, 16), 0x10000u);
  EXPECT_EQ(be32(b, 20), 0x10000u);
  EXPECT_EQ(be32(b, 24), 0u);
  const LeituraAnlz l = lerAnlz(b);
  EXPECT_EQ(tags(l), (std::vector<std::string>{"PPTH", "PVBR", "PQTZ", "PWAV", "PWV2", "PCOB", "PCOB"}));
  // PPTH 88 = 16 + 72; PVBR 1616 = 16 + 400 x 4; PQTZ 5144; PWAV 420 = 20 + 400; PWV2 120 = 20 +
  // 100; each PCOB = 24 + 56 per cue. These lengths plus the 28-byte header must add up to the
  // file size.
  EXPECT_EQ(totais(l), (std::vector<std::uint32_t>{88, 1616, 5144, 420, 120, 24 + 56 * 3, 24 + 56 * 2}));
  std::size_t soma = 28;
  for (auto t : totais(l)) soma += t;
  EXPECT_EQ(soma, b.size());

  // PPTH: the path in UTF-16BE with its terminator, and its length in bytes.
  const std::size_t ppth = 28;
  EXPECT_EQ(be32(b, ppth + 4), 16u);
  // The 35-character path plus its terminator is 36 UTF-16 units, 72 bytes. Unit 34 is the final
  // '3' and unit 35 is the terminator.
  EXPECT_EQ(be32(b, ppth + 12), 72u);
  EXPECT_EQ(be16(b, ppth + 16), '/');
  EXPECT_EQ(be16(b, ppth + 16 + 2 * 34), '3');
  EXPECT_EQ(be16(b, ppth + 16 + 2 * 35), 0u);
  EXPECT_EQ(l.caminho, "/Contents/Artist/Artist - Title.mp3");

  // PQTZ header fields.
  const std::size_t pqtz = secoes(b)["PQTZ"][0];
  EXPECT_EQ(be32(b, pqtz + 4), 24u);
  EXPECT_EQ(be32(b, pqtz + 12), 0u);
  EXPECT_EQ(be32(b, pqtz + 16), 0x00080000u);
  EXPECT_EQ(be32(b, pqtz + 20), 640u);
  EXPECT_EQ(be16(b, pqtz + 24 + 8 + 2), 12800u);
  // Beat entries are 8 bytes after the 24-byte header. The tempo is at +2 and the time at +4, so
  // this reads beat 1's 569 ms.
  EXPECT_EQ(be32(b, pqtz + 24 + 8 + 4), 569u);

  // Overviews: the body length and 0x00010000 in the header.
  const std::size_t pwav = secoes(b)["PWAV"][0], pwv2 = secoes(b)["PWV2"][0];
  EXPECT_EQ(be32(b, pwav + 12), 400u);
  EXPECT_EQ(be32(b, pwav + 16), 0x10000u);
  // Each overview byte packs the height in its low 5 bits and the brightness above them.
  EXPECT_EQ(b[pwav + 20], 10 | 3 << 5);
  EXPECT_EQ(be32(b, pwv2 + 12), 100u);
  EXPECT_EQ(b[pwv2 + 20], 7);
}

// Heights are held at 31 for PWAV and 15 for PWV2, e.g. 200 → 15. Brightness keeps its low 3 bits
// (9 → 1). A missing brightness is 0, and the columns are padded with zeros to 400 and 100.
TEST(MontarDat, AlturasLimitadasEBrilhoMascarado) {
  DescricaoAnlz d;
  d.ondas.prev400.h = {40, 31, 5};
  d.ondas.prev400.w = {9, 7};  // one brightness short
  d.ondas.prev100.h = {16, 15, 200};
  const LeituraAnlz l = lerAnlz(montarDat(d));
  ASSERT_EQ(l.pwav.size(), 400u);
  EXPECT_EQ(l.pwav[0], 31 | 1 << 5);
  EXPECT_EQ(l.pwav[1], 31 | 7 << 5);
  EXPECT_EQ(l.pwav[2], 5);
  EXPECT_EQ(l.pwav[3], 0);  // missing columns stay empty
  ASSERT_EQ(l.pwv2.size(), 100u);
  EXPECT_EQ(l.pwv2[0], 15);
  EXPECT_EQ(l.pwv2[2], 15);
  EXPECT_EQ(l.pwv2[99], 0);
  // Without a seek index, 400 zeros; with one, its numbers.
  EXPECT_EQ(l.vbr, std::vector<std::uint32_t>(400, 0));
  d.vbr = std::vector<std::uint32_t>(400);
  for (std::uint32_t k = 0; k < 400; ++k) (*d.vbr)[k] = k * 20000;
  EXPECT_EQ(lerAnlz(montarDat(d)).vbr, *d.vbr);
}

// The hot cue list has type 1 at +12 and its count at +18. The 56-byte entries are chained by
// previous and next indices at +24 and +26, with 0xFFFF at either end. Memory cues carry hot
// number 0.
TEST(MontarDat, CuesEncadeadosNaOrdemDaLista) {
  const Bytes b = montarDat(descricao());
  const auto pcob = secoes(b)["PCOB"];
  ASSERT_EQ(pcob.size(), 2u);
  const std::size_t h = pcob[0];
  EXPECT_EQ(be32(b, h + 4), 24u);
  EXPECT_EQ(be32(b, h + 12), 1u);
  EXPECT_EQ(be16(b, h + 16), 0u);
  EXPECT_EQ(be16(b, h + 18), 3u);
  EXPECT_EQ(be32(b, h + 20), 0u);
  // The second hot cue, byte for byte.
  const std::size_t e = h + 24 + 56;
  EXPECT_EQ(std::string(b.begin() + e, b.begin() + e + 4), "PCPT");
  EXPECT_EQ(be32(b, e + 4), 0x1Cu);
  EXPECT_EQ(be32(b, e + 8), 0x38u);
  EXPECT_EQ(be32(b, e + 12), 2u);
  EXPECT_EQ(be32(b, e + 16), 0u);
  EXPECT_EQ(be32(b, e + 20), 0x10000u);
  EXPECT_EQ(be16(b, e + 24), 0u);
  EXPECT_EQ(be16(b, e + 26), 2u);
  EXPECT_EQ(b[e + 28], 1);
  EXPECT_EQ(b[e + 29], 0);
  EXPECT_EQ(be16(b, e + 30), 1000u);
  // 30100.4 is rounded down to 30100.
  EXPECT_EQ(be32(b, e + 32), 30100u);
  EXPECT_EQ(be32(b, e + 36), 0xFFFFFFFFu);
  EXPECT_EQ(Bytes(b.begin() + e + 40, b.begin() + e + 56), Bytes(16, 0));

  const LeituraAnlz l = lerAnlz(b);
  ASSERT_EQ(l.hotCues.size(), 3u);
  EXPECT_EQ(l.hotCues[0].anterior, 0xFFFFu);
  EXPECT_EQ(l.hotCues[0].proximo, 1u);
  EXPECT_EQ(l.hotCues[2].anterior, 1u);
  EXPECT_EQ(l.hotCues[2].proximo, 0xFFFFu);
  EXPECT_EQ(l.hotCues[2].ms, 60101u);
  EXPECT_EQ(l.hotCues[2].hot, 3u);
  ASSERT_EQ(l.memoria.size(), 2u);
  EXPECT_EQ(l.memoria[1].hot, 0u);
  EXPECT_EQ(l.memoria[1].ms, 45000u);

  // A lone memory cue has 0xFFFF for both links. The empty hot cue list is still written, as a
  // bare 24-byte header.
  DescricaoAnlz um;
  um.memoria = {{5}};
  const LeituraAnlz u = lerAnlz(montarDat(um));
  ASSERT_EQ(u.memoria.size(), 1u);
  EXPECT_EQ(u.memoria[0].anterior, 0xFFFFu);
  EXPECT_EQ(u.memoria[0].proximo, 0xFFFFu);
  EXPECT_TRUE(u.hotCues.empty());
  EXPECT_EQ(u.secoes[5].total, 24u);  // the empty hot cue list is still written
}

TEST(MontarExt, SecoesNaOrdemComSeusTamanhos) {
  DescricaoAnlz d = descricao();
  const LeituraAnlz sem = lerAnlz(montarExt(d));
  EXPECT_EQ(tags(sem), (std::vector<std::string>{"PPTH", "PWV3", "PCOB", "PCOB", "PCO2", "PCO2", "PWV5"}));
  // PCO2 of hot cues: "Intro" 60 + 12, no label 60, "Drop" 60 + 10.
  EXPECT_EQ(totais(sem), (std::vector<std::uint32_t>{88, 24 + 45000, 24 + 3 * 56, 24 + 2 * 56, 20 + 72 + 60 + 70,
                                                     20 + 2 * 60, 24 + 2 * 45000}));
  ASSERT_EQ(sem.hotCues2.size(), 3u);
  EXPECT_EQ(sem.hotCues2[0].nome, "Intro");
  EXPECT_EQ(sem.hotCues2[1].nome, "");
  EXPECT_EQ(sem.hotCues2[2].nome, "Drop");
  EXPECT_EQ(sem.hotCues2[2].ms, 60101u);
  EXPECT_EQ(sem.memoria2.size(), 2u);
  EXPECT_EQ(sem.pwv3[0], 12 | 2 << 5);

  // PWV4 is written only when prev1200 is given: 24 + 1200 x 6 = 7224 bytes, placed last.
  d.ondas.prev1200 = std::vector<std::array<std::uint8_t, 6>>(1200, {1, 2, 3, 4, 5, 6});
  const Bytes b = montarExt(d);
  const LeituraAnlz com = lerAnlz(b);
  ASSERT_EQ(com.secoes.size(), 8u);
  EXPECT_EQ(com.secoes[7].tag, "PWV4");
  EXPECT_EQ(com.secoes[7].total, 7224u);
  ASSERT_EQ(com.pwv4.size(), 1200u);
  EXPECT_EQ(com.pwv4[1199], (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(be32(b, 8), b.size());

  // Header fields of the waveform sections.
  auto s = secoes(b);
  // Bytes per entry (1, 2, 6) sit at +12 and the column count at +16.
  EXPECT_EQ(be32(b, s["PWV3"][0] + 12), 1u);
  EXPECT_EQ(be32(b, s["PWV3"][0] + 16), 45000u);
  EXPECT_EQ(be32(b, s["PWV3"][0] + 20), 0x00960000u);
  EXPECT_EQ(be32(b, s["PWV5"][0] + 12), 2u);
  EXPECT_EQ(be32(b, s["PWV5"][0] + 16), 45000u);
  EXPECT_EQ(be32(b, s["PWV5"][0] + 20), 0x00960305u);
  EXPECT_EQ(be32(b, s["PWV4"][0] + 12), 6u);
  EXPECT_EQ(be32(b, s["PWV4"][0] + 16), 1200u);
  EXPECT_EQ(be32(b, s["PWV4"][0] + 20), 0u);
  // The PCO2 header: type, count, then zero.
  const std::size_t pco2 = s["PCO2"][0];
  EXPECT_EQ(be32(b, pco2 + 4), 20u);
  EXPECT_EQ(be32(b, pco2 + 12), 1u);
  EXPECT_EQ(be16(b, pco2 + 16), 3u);
  EXPECT_EQ(be16(b, pco2 + 18), 0u);
}

// The entry is built byte by byte. The header length is 16, the total length 72, hot number 1, and
// a position of 1234 ms (0x04D2, rounded from 1234.4). From offset 40 come a 4-byte label length
// of 12, then "Intro" in UTF-16BE with terminator, then zeros up to 72.
TEST(MontarExt, EntradaPcp2ComRotuloEmUtf16BE) {
  DescricaoAnlz d;
  d.hotCues = {{1, 1234.4, "Intro"}};
  const Bytes b = montarExt(d);
  const std::size_t e = secoes(b)["PCO2"][0] + 20;
  Bytes esperado = {'P', 'C', 'P', '2', 0,    0,    0, 0x10, 0,    0,    0,    72,   0,    0,
                    0,   1,   1,   0,   0x03, 0xE8, 0, 0,    0x04, 0xD2, 0xFF, 0xFF, 0xFF, 0xFF};
  esperado.resize(40, 0);
  for (int x : std::initializer_list<int>{0, 0, 0, 12, 0, 'I', 0, 'n', 0, 't', 0, 'r', 0, 'o', 0, 0})
    esperado.push_back(static_cast<std::uint8_t>(x));
  esperado.resize(72, 0);
  EXPECT_EQ(Bytes(b.begin() + e, b.begin() + e + 72), esperado);
}

TEST(MontarExt, PontoDeCorComAlturaLimitada) {
  DescricaoAnlz d;
  d.ondas.cor = {{7, 0, 7, 31}, {15, 8, 7, 40}, {0, 7, 0, 1}};
  d.ondas.detalhe.h = {40, 3, 0};
  d.ondas.detalhe.w = {7, 15, 0};
  const LeituraAnlz l = lerAnlz(montarExt(d));
  // Each colour point packs three 3-bit colour components, then a 5-bit height, then two zero
  // bits: {7,0,7,31} → 111 000 111 11111 00 = 0xE3FC. 15 and 8 are masked to 7 and 0, and a height
  // of 40 is held at 31, so the second point matches the first.
  EXPECT_EQ(l.pwv5, (std::vector<std::uint16_t>{0xE3FC, 0xE3FC, 0x1C04}));
  EXPECT_EQ(l.pwv3, (std::vector<std::uint8_t>{31 | 7 << 5, 3 | 7 << 5, 0}));
}

TEST(LerAnlz, ArquivosDoRekordbox) {
  struct Caso {
    const char* pasta;
    std::string caminho;
    std::size_t batidas, detalhe;
    std::uint32_t tempo;
  };
  const std::string raiz = "rekordbox/rekordcrate-demo_tracks/PIONEER/USBANLZ/";
  for (const Caso& c :
       {Caso{"P016/0000875E", "/Contents/Loopmasters/UnknownAlbum/Demo Track 1.mp3", 368, 0x650A, 12800},
        Caso{"P053/0001D21F", "/Contents/Loopmasters/UnknownAlbum/Demo Track 2.mp3", 257, 0x4B08, 12000}}) {
    SCOPED_TRACE(c.pasta);
    const Bytes dat = teste::lerFixture(raiz + c.pasta + "/ANLZ0000.DAT");
    const LeituraAnlz d = lerAnlz(dat);
    EXPECT_EQ(d.total, dat.size());
    EXPECT_EQ(tags(d), (std::vector<std::string>{"PPTH", "PVBR", "PQTZ", "PWAV", "PWV2", "PCOB", "PCOB"}));
    EXPECT_EQ(d.caminho, c.caminho);
    EXPECT_EQ(d.vbr.size(), 400u);
    ASSERT_EQ(d.batidas.size(), c.batidas);
    // Tempo holds steady, times rise strictly, and beat numbers cycle 1–4 throughout each fixture.
    for (std::size_t k = 1; k < d.batidas.size(); ++k) {
      EXPECT_EQ(d.batidas[k].tempo, c.tempo);
      EXPECT_GT(d.batidas[k].ms, d.batidas[k - 1].ms);
      EXPECT_EQ(d.batidas[k].numero, d.batidas[k - 1].numero % 4 + 1);
    }
    EXPECT_EQ(d.pwav.size(), 400u);
    EXPECT_EQ(d.pwv2.size(), 100u);
    EXPECT_TRUE(d.hotCues.empty());
    EXPECT_TRUE(d.memoria.empty());

    const Bytes ext = teste::lerFixture(raiz + c.pasta + "/ANLZ0000.EXT");
    const LeituraAnlz e = lerAnlz(ext);
    EXPECT_EQ(e.total, ext.size());
    EXPECT_EQ(e.caminho, c.caminho);
    EXPECT_EQ(e.pwv3.size(), c.detalhe);
    EXPECT_EQ(e.pwv5.size(), c.detalhe);
    EXPECT_EQ(e.pwv4.size(), 1200u);
    EXPECT_TRUE(e.hotCues2.empty());
    // Sections we do not write (PQT2, PSSI) are listed and passed over.
    EXPECT_EQ(tags(e), (std::vector<std::string>{"PPTH", "PWV3", "PCOB", "PCOB", "PCO2", "PCO2", "PQT2", "PWV5", "PWV4",
                                                 "PSSI"}));
  }
}

TEST(LerAnlz, ArquivoCortadoParaNaSecaoIncompleta) {
  const Bytes b = montarDat(descricao());
  // The cut falls 100 bytes into PQTZ, so the reader keeps only the sections that fit whole.
  const LeituraAnlz l = lerAnlz(std::span(b).first(28 + 88 + 1616 + 100));
  EXPECT_EQ(tags(l), (std::vector<std::string>{"PPTH", "PVBR"}));
  // Fewer bytes than the 28-byte header, or a damaged leading tag, raise runtime_error instead of
  // returning a partial result.
  EXPECT_THROW(lerAnlz(std::span(b).first(20)), std::runtime_error);
  Bytes outro = b;
  outro[0] = 'X';
  EXPECT_THROW(lerAnlz(outro), std::runtime_error);
}

}  // namespace
}  // namespace k7

namespace k7 {
namespace {

TEST(LerAnlz, CopiasEstragadasDeUmArquivoReal) {
  const Bytes original = teste::lerFixture("rekordbox/rekordcrate-demo_tracks/PIONEER/USBANLZ/P016/0000875E/ANLZ0000.EXT");
  // The fixed seed makes the 300 damaged copies the same on every run.
  std::mt19937 sorte(11);
  for (int i = 0; i < 300; ++i) {
    Bytes b = original;
    // 20 random bytes are overwritten within the first 400 bytes, where the header and early
    // section lengths live, and up to 2999 bytes are cut from the end.
    for (int k = 0; k < 20; ++k) b[sorte() % 400] = static_cast<std::uint8_t>(sorte());
    b.resize(b.size() - sorte() % 3000);
    try {
      const LeituraAnlz l = lerAnlz(b);
      // Every section takes at least 12 bytes, so a reader that returns must list at most size/12
      // sections. Any exception other than runtime_error fails the test.
      EXPECT_LE(l.secoes.size(), b.size() / 12);
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
}  // namespace k7
