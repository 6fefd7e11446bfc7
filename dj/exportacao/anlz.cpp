/*
 * Builds two kinds of ANLZ analysis file (montarDat, montarExt) and reads them back. A file is a
 * 28-byte header tagged "PMAI" followed by sections, each opening with a four-letter tag, its
 * header length and its total length, all big-endian. Escritor appends everything to one vector:
 * abrir remembers where a section starts and stamps tag and header length, then fechar patches the
 * total, so each abrir needs its fechar before the next. terminar patches the file total last.
 * lerAnlz walks sections by their totals and decodes the tags it knows.
 */
#include "dj/exportacao/anlz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "dj/exportacao/binario.h"

namespace k7 {
namespace {

using bin::arredondado;
using bin::be;
using bin::Campo;

// ---- Layouts (all big-endian) --------------------------------------------------------------

namespace arquivo {
constexpr std::string_view TAG = "PMAI";
constexpr Campo CABECALHO = be(4, 4);
constexpr Campo TOTAL = be(8, 4);
constexpr std::size_t TAMANHO = 28;
void fixos(std::span<std::uint8_t> s) {
  bin::gravar(s, {{CABECALHO, TAMANHO}, {be(12, 4), 1}, {be(16, 4), 0x00010000}, {be(20, 4), 0x00010000}});
}
}  // namespace arquivo

// Every section: its tag, then the header length and the total length.
namespace secao {
constexpr Campo CABECALHO = be(4, 4);
constexpr Campo TOTAL = be(8, 4);
// The smallest section holds a tag, a header length and a total length of 4 bytes each; lerAnlz
// stops at any section claiming less.
constexpr std::size_t MINIMO = 12;
}  // namespace secao

namespace ppth {
constexpr Campo TAMANHO = be(12, 4);  // bytes of the path, terminator included
constexpr std::size_t CAB = 16;
}  // namespace ppth

namespace pvbr {
constexpr std::size_t CAB = 16;
constexpr std::size_t ENTRADAS = 400;
// Entry k sits at CAB + 4k from the section's start, so entry 0 is at 16 and entry 399 at 1612.
constexpr Campo entrada(std::size_t k) {
  return be(CAB + 4 * k, 4);
}
}  // namespace pvbr

namespace pqtz {
constexpr Campo BATIDAS = be(20, 4);
constexpr std::size_t CAB = 24;
void fixos(std::span<std::uint8_t> s) {
  bin::gravar(s, {{be(16, 4), 0x00080000}});
}
// One beat, 8 bytes.
constexpr Campo NUMERO = be(0, 2);
constexpr Campo TEMPO = be(2, 2);  // BPM x 100
constexpr Campo MS = be(4, 4);
constexpr std::size_t BATIDA = 8;
}  // namespace pqtz

// PWAV and PWV2: one byte per overview column.
namespace previa {
constexpr Campo CORPO = be(12, 4);
constexpr Campo UM = be(16, 4);
constexpr std::size_t CAB = 20;
constexpr std::size_t COLUNAS_PWAV = 400, COLUNAS_PWV2 = 100;
}  // namespace previa

namespace pcob {
constexpr Campo TIPO = be(12, 4);  // 1 hot cues, 0 memory cues
constexpr Campo CUES = be(18, 2);
constexpr std::size_t CAB = 24;
}  // namespace pcob

namespace pcpt {
constexpr std::string_view TAG = "PCPT";
constexpr Campo CABECALHO = be(4, 4);
constexpr Campo TOTAL = be(8, 4);
constexpr Campo HOT = be(12, 4);
constexpr Campo ANTERIOR = be(24, 2);
constexpr Campo PROXIMO = be(26, 2);
constexpr Campo TIPO = be(28, 1);  // 1 a cue, 2 a loop
constexpr Campo MS = be(32, 4);
constexpr Campo FIM = be(36, 4);  // a loop's end
constexpr std::size_t TAMANHO = 56;
// Marks the missing link at either end of a PCOB list: the first cue's previous entry and the last
// cue's next one.
constexpr std::uint32_t NENHUM = 0xFFFF;
void fixos(std::span<std::uint8_t> s) {
  // Every PCPT written here gets header length 0x1C, type 1 (a cue) and a loop end of 0xFFFFFFFF,
  // so this writer emits cues only.
  bin::gravar(s, {{CABECALHO, 0x1C},
                  {TOTAL, TAMANHO},
                  {be(20, 4), 0x00010000},
                  {be(28, 1), 1},
                  {be(30, 2), 0x03E8},
                  {be(36, 4), 0xFFFFFFFF}});
}
}  // namespace pcpt

namespace pwv3 {
constexpr Campo POR_ENTRADA = be(12, 4);
constexpr Campo ENTRADAS = be(16, 4);
constexpr std::size_t CAB = 24;
void fixos(std::span<std::uint8_t> s) {
  bin::gravar(s, {{POR_ENTRADA, 1}, {be(20, 4), 0x00960000}});
}
}  // namespace pwv3

namespace pco2 {
constexpr Campo TIPO = be(12, 4);
constexpr Campo CUES = be(16, 2);
constexpr std::size_t CAB = 20;
}  // namespace pco2

namespace pcp2 {
constexpr std::string_view TAG = "PCP2";
constexpr Campo CABECALHO = be(4, 4);
constexpr Campo TOTAL = be(8, 4);
constexpr Campo HOT = be(12, 4);
constexpr Campo TIPO = be(16, 1);  // 1 a cue, 2 a loop
constexpr Campo MS = be(20, 4);
constexpr Campo FIM = be(24, 4);  // a loop's end
constexpr Campo ROTULO = be(40, 4);  // label bytes, terminator included; 0 without one
constexpr std::size_t FIXO = 44;     // the label follows
constexpr std::size_t DEPOIS = 16;   // colour (code, red, green, blue) and 12 zeros
// The colour, from the label's end.
constexpr Campo CODIGO = be(0, 1);
constexpr Campo VERMELHO = be(1, 1), VERDE = be(2, 1), AZUL = be(3, 1);
void fixos(std::span<std::uint8_t> s) {
  bin::gravar(s, {{CABECALHO, 0x10}, {be(16, 1), 1}, {be(18, 2), 0x03E8}, {be(24, 4), 0xFFFFFFFF}});
}
}  // namespace pcp2

namespace pwv5 {
constexpr Campo ENTRADAS = be(16, 4);
constexpr std::size_t CAB = 24;
void fixos(std::span<std::uint8_t> s) {
  bin::gravar(s, {{be(12, 4), 2}, {be(20, 4), 0x00960305}});
}
}  // namespace pwv5

namespace pwv4 {
constexpr Campo COLUNAS = be(16, 4);
constexpr std::size_t CAB = 24;
// PWV4 always holds 1200 entries of 6 bytes (7200 bytes of body), however many the track supplies.
constexpr std::size_t N = 1200;
constexpr std::size_t ENTRADA = 6;
void fixos(std::span<std::uint8_t> s) {
  bin::gravar(s, {{be(12, 4), ENTRADA}, {COLUNAS, N}});
}
}  // namespace pwv4

// ---- Writing -------------------------------------------------------------------------------

std::uint8_t altura(std::uint8_t h, std::uint8_t maximo) {
  // Caps a column's height so it cannot spill into the brightness bits packed above it.
  return std::min(h, maximo);
}

class Escritor {
 public:
  Escritor() {
    // The file header comes first; terminar patches its total once every section is in.
    auto c = bin::anexar(b_, arquivo::TAMANHO);
    std::memcpy(c.data(), arquivo::TAG.data(), 4);
    arquivo::fixos(c);
  }
  // Starts a section with its tag and zeroed header; returns the header to fill.
  std::span<std::uint8_t> abrir(std::string_view tag, std::size_t cabecalho) {
    // Only one start is kept, so sections cannot nest: opening another before fechar makes fechar
    // measure from the later one.
    inicio_ = b_.size();
    auto c = bin::anexar(b_, cabecalho);
    std::memcpy(c.data(), tag.data(), 4);
    bin::gravar(c, secao::CABECALHO, static_cast<std::uint32_t>(cabecalho));
    return c;
  }
  void fechar() {
    // The total runs from the tag to the vector's current end, covering header, body and, for PCOB
    // and PCO2, every entry.
    bin::gravar(std::span(b_).subspan(inicio_), secao::TOTAL, static_cast<std::uint32_t>(b_.size() - inicio_));
  }
  std::vector<std::uint8_t>& bytes() { return b_; }
  std::vector<std::uint8_t> terminar() {
    bin::gravar(b_, arquivo::TOTAL, static_cast<std::uint32_t>(b_.size()));
    // The bytes are moved out, so nothing may be written after terminar.
    return std::move(b_);
  }

 private:
  std::vector<std::uint8_t> b_;
  std::size_t inicio_ = 0;
};

void secaoPpth(Escritor& e, const std::string& caminho) {
  // The terminator is pushed before the length is taken, so the path "a.mp3" (6 units with it)
  // records 12 bytes.
  std::u16string u = bin::utf16(caminho);
  u.push_back(0);
  auto c = e.abrir("PPTH", ppth::CAB);
  bin::gravar(c, ppth::TAMANHO, static_cast<std::uint32_t>(2 * u.size()));
  bin::anexarUtf16(e.bytes(), u, bin::Ordem::BE);
  e.fechar();
}

void secaoPvbr(Escritor& e, const std::optional<std::vector<std::uint32_t>>& vbr) {
  e.abrir("PVBR", pvbr::CAB);
  // abrir appended exactly CAB bytes, so this is the section's start. The span is taken again
  // after the 1600-byte body goes in, because growing the vector may move its storage.
  const std::size_t ini = e.bytes().size() - pvbr::CAB;
  bin::anexar(e.bytes(), 4 * pvbr::ENTRADAS);
  auto s = std::span(e.bytes()).subspan(ini);
  // A table longer than 400 is cut. Without a table, or past its end, the slots keep the bytes
  // anexar appended.
  if (vbr)
    for (std::size_t k = 0; k < std::min(pvbr::ENTRADAS, vbr->size()); ++k) bin::gravar(s, pvbr::entrada(k), (*vbr)[k]);
  e.fechar();
}

void secaoPqtz(Escritor& e, const DescricaoAnlz& d) {
  // The grid is rebuilt from tempo, first beat and duration, so every beat carries the same BPM.
  const auto grade = gradeFixa(d.bpm, d.primeiroMs, d.duracao);
  auto c = e.abrir("PQTZ", pqtz::CAB);
  pqtz::fixos(c);
  // The header, beat count included, is written through c before any beat is appended.
  bin::gravar(c, pqtz::BATIDAS, static_cast<std::uint32_t>(grade.size()));
  for (const Batida& b : grade) {
    auto s = bin::anexar(e.bytes(), pqtz::BATIDA);
    // Each 8-byte beat holds its number 1..4, then BPM x 100 (128.5 BPM gives 12850), then its
    // time in ms.
    bin::gravar(s, {{pqtz::NUMERO, static_cast<std::uint32_t>(b.numero)},
                    {pqtz::TEMPO, arredondado(b.bpm * 100, 0xFFFF)},
                    {pqtz::MS, arredondado(b.ms)}});
  }
  e.fechar();
}

// An overview: `colunas` bytes, missing columns left at zero.
void secaoPrevia(Escritor& e, std::string_view tag, std::size_t colunas, const std::vector<std::uint8_t>& h,
                 const std::vector<std::uint8_t>* w, std::uint8_t maximo) {
  auto c = e.abrir(tag, previa::CAB);
  bin::gravar(c, {{previa::CORPO, static_cast<std::uint32_t>(colunas)}, {previa::UM, 0x00010000}});
  auto s = bin::anexar(e.bytes(), colunas);
  for (std::size_t i = 0; i < std::min(colunas, h.size()); ++i) {
    const std::uint8_t brilho = w && i < w->size() ? ((*w)[i] & 7) : 0;
    // Height takes the low 5 bits and brightness (w & 7) the top 3: height 40 capped at 31 with
    // brightness 5 gives 31 | 160 = 191. PWV2 passes no w and a cap of 15.
    s[i] = static_cast<std::uint8_t>(altura(h[i], maximo) | brilho << 5);
  }
  e.fechar();
}

struct CueGenerico {
  std::uint32_t hot;
  double ms;
  // Points into the DescricaoAnlz, so the list must not outlive it; memory cues carry none.
  const std::string* nome;
};

std::vector<CueGenerico> cuesDe(const DescricaoAnlz& d, bool quentes) {
  std::vector<CueGenerico> r;
  if (quentes) {
    // A negative hot cue number is written as 0, the number memory cues use.
    for (const auto& c : d.hotCues) r.push_back({static_cast<std::uint32_t>(std::max(c.hot, 0)), c.ms, &c.nome});
  } else {
    for (const auto& c : d.memoria) r.push_back({0, c.ms, nullptr});
  }
  return r;
}

void secaoPcob(Escritor& e, const DescricaoAnlz& d, bool quentes) {
  const auto cues = cuesDe(d, quentes);
  auto c = e.abrir("PCOB", pcob::CAB);
  bin::gravar(c, {{pcob::TIPO, quentes ? 1u : 0u}, {pcob::CUES, static_cast<std::uint32_t>(cues.size())}});
  for (std::size_t i = 0; i < cues.size(); ++i) {
    auto s = bin::anexar(e.bytes(), pcpt::TAMANHO);
    std::memcpy(s.data(), pcpt::TAG.data(), 4);
    pcpt::fixos(s);
    // The links chain the entries by index. With three cues the previous links are 0xFFFF, 0, 1
    // and the next links 1, 2, 0xFFFF; a lone cue has 0xFFFF for both.
    bin::gravar(s, {{pcpt::HOT, cues[i].hot},
                    {pcpt::ANTERIOR, i == 0 ? pcpt::NENHUM : static_cast<std::uint32_t>(i - 1)},
                    {pcpt::PROXIMO, i + 1 == cues.size() ? pcpt::NENHUM : static_cast<std::uint32_t>(i + 1)},
                    {pcpt::MS, arredondado(cues[i].ms)}});
  }
  e.fechar();
}

void secaoPco2(Escritor& e, const DescricaoAnlz& d, bool quentes) {
  const auto cues = cuesDe(d, quentes);
  auto c = e.abrir("PCO2", pco2::CAB);
  bin::gravar(c, {{pco2::TIPO, quentes ? 1u : 0u}, {pco2::CUES, static_cast<std::uint32_t>(cues.size())}});
  for (const auto& cue : cues) {
    std::u16string rotulo = cue.nome ? bin::utf16(*cue.nome) : std::u16string();
    // Only a non-empty label gets a terminator, so an unnamed cue records a label length of 0 and
    // no label bytes.
    if (!rotulo.empty()) rotulo.push_back(0);
    // The total counts the fixed part, the label and the 16 trailing bytes: the label "Drop" (5
    // units with terminator) gives 44 + 10 + 16 = 70.
    const std::size_t tamanho = pcp2::FIXO + 2 * rotulo.size() + pcp2::DEPOIS;
    auto s = bin::anexar(e.bytes(), pcp2::FIXO);
    std::memcpy(s.data(), pcp2::TAG.data(), 4);
    pcp2::fixos(s);
    bin::gravar(s, {{pcp2::TOTAL, static_cast<std::uint32_t>(tamanho)},
                    {pcp2::HOT, cue.hot},
                    {pcp2::MS, arredondado(cue.ms)},
                    {pcp2::ROTULO, static_cast<std::uint32_t>(2 * rotulo.size())}});
    bin::anexarUtf16(e.bytes(), rotulo, bin::Ordem::BE);
    bin::anexar(e.bytes(), pcp2::DEPOIS);
  }
  e.fechar();
}

void secaoPwv3(Escritor& e, const Ondas::Detalhe& det) {
  auto c = e.abrir("PWV3", pwv3::CAB);
  pwv3::fixos(c);
  // PWV3 takes as many entries as the detail has, unlike the fixed-width overviews; brightness is
  // 0 where w runs short.
  bin::gravar(c, pwv3::ENTRADAS, static_cast<std::uint32_t>(det.h.size()));
  auto s = bin::anexar(e.bytes(), det.h.size());
  for (std::size_t i = 0; i < det.h.size(); ++i) {
    const std::uint8_t brilho = i < det.w.size() ? (det.w[i] & 7) : 0;
    s[i] = static_cast<std::uint8_t>(altura(det.h[i], 31) | brilho << 5);
  }
  e.fechar();
}

void secaoPwv5(Escritor& e, const std::vector<std::array<std::uint8_t, 4>>& cor) {
  auto c = e.abrir("PWV5", pwv5::CAB);
  pwv5::fixos(c);
  bin::gravar(c, pwv5::ENTRADAS, static_cast<std::uint32_t>(cor.size()));
  for (const auto& p : cor) {
    // Three 3-bit colour values fill bits 15..13, 12..10 and 9..7, and the height capped at 31
    // fills bits 6..2: {7, 0, 3, 31} gives 57344 + 384 + 124 = 0xE1FC.
    const std::uint32_t v = (p[0] & 7u) << 13 | (p[1] & 7u) << 10 | (p[2] & 7u) << 7 | altura(p[3], 31) << 2;
    bin::gravar(bin::anexar(e.bytes(), 2), be(0, 2), v);
  }
  e.fechar();
}

void secaoPwv4(Escritor& e, const std::vector<std::array<std::uint8_t, 6>>& prev) {
  auto c = e.abrir("PWV4", pwv4::CAB);
  pwv4::fixos(c);
  auto s = bin::anexar(e.bytes(), pwv4::N * pwv4::ENTRADA);
  for (std::size_t i = 0; i < std::min(pwv4::N, prev.size()); ++i)
    std::copy(prev[i].begin(), prev[i].end(), s.begin() + static_cast<std::ptrdiff_t>(i * pwv4::ENTRADA));
  e.fechar();
}

}  // namespace

std::vector<Batida> gradeFixa(double bpm, double primeiroMs, double duracao) {
  std::vector<Batida> r;
  const double fim = duracao * 1000;
  // A track without a tempo has no grid: a CDJ then neither syncs nor quantizes it.
  if (!std::isfinite(primeiroMs) || !std::isfinite(fim) || !(bpm > 0) || !std::isfinite(bpm)) return r;
  const double batida = 60000.0 / bpm;
  // primeiroMs is a bar's first beat; the beats before it, back to the start, end the bar
  // before, so the CDJ counts 1 on every downbeat.
  const auto antes = static_cast<long long>(std::floor(primeiroMs / batida + 1e-9));
  // At 120 BPM (500 ms), primeiroMs 1250 and a 2 s track, antes is 2 and k runs -2..1, giving
  // beats at 250, 750, 1250 and 1750 numbered 3, 4, 1, 2. A negative antes is clamped, so the grid
  // starts at primeiroMs.
  for (long long k = -std::max(0LL, antes);; ++k) {
    const double t = primeiroMs + static_cast<double>(k) * batida;
    if (t >= fim) break;
    // Adding 4 before the second % keeps the count in 0..3 for negative k, where C++'s % gives a
    // negative remainder.
    r.push_back({static_cast<int>(((k % 4) + 4) % 4) + 1, bpm, t});
  }
  return r;
}

std::vector<std::uint8_t> montarDat(const DescricaoAnlz& d) {
  Escritor e;
  secaoPpth(e, d.caminho);
  // Sections go out in a fixed order, but lerAnlz does not depend on it, since it dispatches by
  // tag.
  secaoPvbr(e, d.vbr);
  secaoPqtz(e, d);
  secaoPrevia(e, "PWAV", previa::COLUNAS_PWAV, d.ondas.prev400.h, &d.ondas.prev400.w, 31);
  secaoPrevia(e, "PWV2", previa::COLUNAS_PWV2, d.ondas.prev100.h, nullptr, 15);
  secaoPcob(e, d, true);
  secaoPcob(e, d, false);
  return e.terminar();
}

std::vector<std::uint8_t> montarExt(const DescricaoAnlz& d) {
  Escritor e;
  secaoPpth(e, d.caminho);
  secaoPwv3(e, d.ondas.detalhe);
  secaoPcob(e, d, true);
  secaoPcob(e, d, false);
  secaoPco2(e, d, true);
  secaoPco2(e, d, false);
  secaoPwv5(e, d.ondas.cor);
  // PWV4 is written only when a 1200-column preview exists; every other section is always present,
  // even if empty.
  if (d.ondas.prev1200) secaoPwv4(e, *d.ondas.prev1200);
  return e.terminar();
}

// ---- Reading -------------------------------------------------------------------------------

namespace {

std::string utf16be(std::span<const std::uint8_t> s) {
  std::u16string u;
  // An odd trailing byte is ignored and the first zero unit ends the text, so the terminator never
  // reaches the result.
  for (std::size_t i = 0; i + 2 <= s.size(); i += 2) {
    const auto cu = static_cast<char16_t>(bin::ler(s, be(i, 2)));
    if (cu == 0) break;
    u.push_back(cu);
  }
  return bin::utf8(u);
}

// The entries of a PCOB or PCO2 list, each carrying its own length at +8.
template <typename Fn>
void entradas(std::span<const std::uint8_t> corpo, Fn fn) {
  std::size_t o = 0;
  while (o + secao::MINIMO <= corpo.size()) {
    const std::size_t n = bin::ler(corpo.subspan(o), secao::TOTAL);
    // A length under 12 or one running past the body ends the walk; without the first test a zero
    // length would never advance.
    if (n < secao::MINIMO || o + n > corpo.size()) break;
    fn(corpo.subspan(o, n));
    o += n;
  }
}

}  // namespace

LeituraAnlz lerAnlz(std::span<const std::uint8_t> b) {
  // Fewer than 28 bytes or another tag is rejected outright; damage further in only ends the walk.
  if (b.size() < arquivo::TAMANHO || std::memcmp(b.data(), arquivo::TAG.data(), 4) != 0)
    throw std::runtime_error("não é um arquivo ANLZ");
  LeituraAnlz r;
  r.total = bin::ler(b, arquivo::TOTAL);
  // The walk starts where the file's header says it ends, not at a fixed 28.
  std::size_t o = bin::ler(b, arquivo::CABECALHO);
  while (o + secao::MINIMO <= b.size()) {
    const auto resto = b.subspan(o);
    const std::uint32_t cab = bin::ler(resto, secao::CABECALHO), total = bin::ler(resto, secao::TOTAL);
    // A section with inconsistent lengths ends the walk, and the sections before it stay in the
    // result, so a truncated file reads in part.
    if (total < secao::MINIMO || cab > total || total > resto.size()) break;
    const auto s = resto.first(total);
    const auto corpo = s.subspan(cab);
    const std::string tag(reinterpret_cast<const char*>(s.data()), 4);
    // Every section is listed whether its tag is known or not; unknown ones are passed over by
    // their total.
    r.secoes.push_back({tag, cab, total});
    using bin::ler;
    if (tag == "PPTH") {
      r.caminho = utf16be(corpo.first(std::min<std::size_t>(ler(s, ppth::TAMANHO), corpo.size())));
    } else if (tag == "PVBR") {
      for (std::size_t k = 0; k < pvbr::ENTRADAS && 4 * (k + 1) <= corpo.size(); ++k)
        r.vbr.push_back(ler(corpo, be(4 * k, 4)));
    } else if (tag == "PQTZ") {
      for (std::size_t i = 0; (i + 1) * pqtz::BATIDA <= corpo.size(); ++i) {
        const auto e = corpo.subspan(i * pqtz::BATIDA, pqtz::BATIDA);
        // The beat count at +20 is not used; beats are taken until the body runs out.
        r.batidas.push_back({static_cast<int>(ler(e, pqtz::NUMERO)), ler(e, pqtz::TEMPO), ler(e, pqtz::MS)});
      }
    } else if (tag == "PWAV" || tag == "PWV2" || tag == "PWV3") {
      // These keep the packed bytes as stored, height and brightness together.
      auto& v = tag == "PWAV" ? r.pwav : tag == "PWV2" ? r.pwv2 : r.pwv3;
      v.assign(corpo.begin(), corpo.end());
    } else if (tag == "PWV5") {
      for (std::size_t i = 0; i + 2 <= corpo.size(); i += 2)
        r.pwv5.push_back(static_cast<std::uint16_t>(ler(corpo, be(i, 2))));
    } else if (tag == "PWV4") {
      for (std::size_t i = 0; i + pwv4::ENTRADA <= corpo.size(); i += pwv4::ENTRADA) {
        std::array<std::uint8_t, 6> e{};
        std::copy_n(corpo.begin() + static_cast<std::ptrdiff_t>(i), 6, e.begin());
        r.pwv4.push_back(e);
      }
    } else if (tag == "PCOB") {
      // Type 1 goes to the hot cues and any other value to the memory cues.
      auto& lista = ler(s, pcob::TIPO) == 1 ? r.hotCues : r.memoria;
      entradas(corpo, [&](std::span<const std::uint8_t> e) {
        LeituraAnlz::Cue c{ler(e, pcpt::HOT), ler(e, pcpt::MS), ler(e, pcpt::ANTERIOR), ler(e, pcpt::PROXIMO), {}};
        c.loop = ler(e, pcpt::TIPO) == 2;
        // A loop's end is read only for type 2; for a cue fimMs is 0, whatever the field holds.
        c.fimMs = c.loop ? ler(e, pcpt::FIM) : 0;
        lista.push_back(std::move(c));
      });
    } else if (tag == "PCO2") {
      auto& lista = ler(s, pco2::TIPO) == 1 ? r.hotCues2 : r.memoria2;
      entradas(corpo, [&](std::span<const std::uint8_t> e) {
        const std::size_t n = ler(e, pcp2::ROTULO);
        // An entry of 44 bytes or fewer yields an empty label, and the label length is capped at
        // the bytes that exist.
        const auto rotulo = e.size() > pcp2::FIXO ? e.subspan(pcp2::FIXO) : std::span<const std::uint8_t>();
        const std::size_t k = std::min(n, rotulo.size());
        LeituraAnlz::Cue c{ler(e, pcp2::HOT), ler(e, pcp2::MS), 0, 0, utf16be(rotulo.first(k))};
        c.loop = ler(e, pcp2::TIPO) == 2;
        c.fimMs = c.loop ? ler(e, pcp2::FIM) : 0;
        // The colour is read from just after the label, matching the written layout of FIXO, then
        // the label, then DEPOIS.
        const auto cor = rotulo.subspan(k);
        c.codigoDeCor = static_cast<std::uint8_t>(ler(cor, pcp2::CODIGO));
        c.rgb = {static_cast<std::uint8_t>(ler(cor, pcp2::VERMELHO)), static_cast<std::uint8_t>(ler(cor, pcp2::VERDE)),
                 static_cast<std::uint8_t>(ler(cor, pcp2::AZUL))};
        lista.push_back(std::move(c));
      });
    }
    o += total;
  }
  return r;
}

}  // namespace k7
