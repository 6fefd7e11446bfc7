/*
 * Turns a track record into the JSON text of its row and back. dadosDe builds a tree and writes
 * every field, leaving out optional ones that are unset or empty, and the manual flags when none
 * is set. lerDados streams the text through LeitorDeDados, a SAX handler with a small state
 * machine (root, key, hot cue list and entries, memory list and entries, manual list). The handler
 * checks each value's type and range as it arrives and throws on the first mismatch. The text
 * counts as read only once the root object has closed.
 */
#include "dj/colecao/dados.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>
#include <stdexcept>

#include "analysis/registros_json.h"

namespace k7 {
using nlohmann::json;

std::string dadosDe(const Faixa& f) {
  json j{{"ordem", f.ordem},
         {"chave", f.chave},
         {"arquivo", f.arquivo},
         {"titulo", f.titulo},
         {"artista", f.artista},
         {"estado", textoDoEstado(f)},
         {"bpm", f.bpm},
         {"primeiroMs", f.primeiroMs},
         {"duracao", f.duracao},
         {"hotCues", json::array()},
         {"memoria", json::array()}};
  // A missing key is written as an explicit null, which the reader turns back into an empty tom.
  j["tom"] = f.tom ? json(*f.tom) : json(nullptr);
  for (const auto& h : f.hotCues) {
    json c{{"hot", h.hot}, {"ms", h.ms}, {"nome", h.nome}};
    if (h.cor) c["cor"] = *h.cor;
    if (h.fimMs) c["fimMs"] = *h.fimMs;
    j["hotCues"].push_back(std::move(c));
  }
  for (const auto& m : f.memoria) {
    json c{{"ms", m.ms}};
    if (!m.nome.empty()) c["nome"] = m.nome;
    if (m.fimMs) c["fimMs"] = *m.fimMs;
    j["memoria"].push_back(std::move(c));
  }
  if (f.cuesAuto) j["cuesAuto"] = *f.cuesAuto;
  if (f.energia) j["energia"] = *f.energia;
  if (f.origem) j["origem"] = *f.origem;
  if (!f.album.empty()) j["album"] = f.album;
  if (!f.genero.empty()) j["genero"] = f.genero;
  // Zero and negative years are left out, as are the empty texts around it, so the reader's reset
  // values fill them back in.
  if (f.ano > 0) j["ano"] = f.ano;
  if (!f.capa.empty()) j["capa"] = f.capa;
  if (!f.aviso.empty()) j["aviso"] = f.aviso;
  // Compared with a default Manuais, so the list is written only when at least one flag is set.
  if (f.manuais != Faixa::Manuais{}) {
    json m = json::array();
    if (f.manuais.bpm) m.push_back("bpm");
    if (f.manuais.grade) m.push_back("grade");
    if (f.manuais.tom) m.push_back("tom");
    if (f.manuais.etiquetas) m.push_back("etiquetas");
    j["manuais"] = std::move(m);
  }
  return j.dump();
}

namespace {

// Being [[noreturn]] lets the handler's callbacks end in a call here without returning a value.
[[noreturn]] void recusar(const std::string& o_que) {
  throw std::runtime_error("dados: " + o_que);
}

// Reads a record's text straight into the record, building no tree: the tree's allocations were
// most of restoring a large collection. Types are held as strictly as the record's own fields
// need (a text where a number belongs refuses the row); keys this version does not know are
// skipped with whatever they hold.
class LeitorDeDados final : public json::json_sax_t {
 public:
  // Puts the scalar and text fields back to empty values before reading. A field the text leaves
  // out (dadosDe omits an empty album, genre, year, cover and warning) then reads as empty rather
  // than as what `f` held.
  explicit LeitorDeDados(Faixa& f) : f_(f) {
    f_.ordem = 0;
    f_.arquivo.clear();
    f_.titulo.clear();
    f_.artista.clear();
    lerEstado("na fila", f_);
    f_.bpm = f_.primeiroMs = f_.duracao = 0;
    f_.album.clear();
    f_.genero.clear();
    f_.ano = 0;
    f_.capa.clear();
    f_.aviso.clear();
  }
  // The state reaches fim only from the root object's closing brace.
  bool completo() const { return em_ == Em::fim; }

  bool null() override { return valor(Valor{}); }
  bool boolean(bool v) override { return valor(Valor{Tipo::logico, v}); }
  bool number_integer(json::number_integer_t v) override {
    return valor(Valor{Tipo::numero, false, static_cast<double>(v)});
  }
  bool number_unsigned(json::number_unsigned_t v) override {
    return valor(Valor{Tipo::numero, false, static_cast<double>(v)});
  }
  bool number_float(json::number_float_t v, const json::string_t&) override {
    return valor(Valor{Tipo::numero, false, v});
  }
  // The pointer reaches the parser's own string and is used only inside this call; texto() moves
  // out of it rather than copying.
  bool string(json::string_t& v) override { return valor(Valor{Tipo::texto, false, 0, &v}); }
  bool binary(json::binary_t&) override { recusar("binário"); }

  bool start_object(std::size_t) override {
    // Any object inside a skipped value, or as the value of an unknown key, only deepens pular_;
    // the matching end_object climbs back out.
    if (pular_ > 0 || dentroDeDesconhecido()) return ++pular_, true;
    switch (em_) {
      case Em::inicio: em_ = Em::raiz; return true;
      case Em::raiz:
        // tom is the only root key whose value is an object; an object under any other known root
        // key refuses the row.
        if (chave_ != "tom") recusar(chave_ + " não é um objeto");
        tom_ = Tom{};
        tomVistos_ = 0;
        em_ = Em::tom;
        return true;
      case Em::hotCues:
        hot_ = HotCue{};
        temHot_ = temMs_ = false;
        em_ = Em::hotCue;
        return true;
      case Em::memoria:
        memo_ = CueDeMemoria{};
        temMs_ = false;
        em_ = Em::item;
        return true;
      default: recusar(chave_ + " não é um objeto");
    }
  }
  bool end_object() override {
    if (pular_ > 0) return --pular_, true;
    switch (em_) {
      case Em::raiz: em_ = Em::fim; return true;
      case Em::tom:
        // Each of the five tom keys sets one bit in valor (nome 1, tonica 2, menor 4, camelot 8,
        // confianca 16), so 0b11111 means all five were seen. A tom lacking camelot stops at
        // 0b10111 and is refused.
        if (tomVistos_ != 0b11111) recusar("tom incompleto");
        f_.tom = std::move(tom_);
        em_ = Em::raiz;
        return true;
      case Em::hotCue:
        if (!temHot_ || !temMs_) recusar("hot cue sem hot ou ms");
        f_.hotCues.push_back(std::move(hot_));
        em_ = Em::hotCues;
        return true;
      case Em::item:
        if (!temMs_) recusar("cue de memória sem ms");
        f_.memoria.push_back(memo_);
        em_ = Em::memoria;
        return true;
      default: recusar("objeto fora do lugar");
    }
  }
  bool start_array(std::size_t) override {
    if (pular_ > 0 || dentroDeDesconhecido()) return ++pular_, true;
    // Lists are read only as values of root keys. A list inside tom, a cue or another list is
    // refused unless it sits under an unknown key.
    if (em_ != Em::raiz) recusar(chave_ + " não é uma lista");
    if (chave_ == "hotCues") {
      f_.hotCues.clear();
      em_ = Em::hotCues;
    } else if (chave_ == "memoria") {
      f_.memoria.clear();
      em_ = Em::memoria;
    } else if (chave_ == "manuais") {
      f_.manuais = {};
      em_ = Em::manuais;
    } else {
      recusar(chave_ + " não é uma lista");
    }
    return true;
  }
  bool end_array() override {
    if (pular_ > 0) return --pular_, true;
    // Only the hot cue, memory and manual lists reach here unskipped, and each of them sits
    // directly in the root.
    em_ = Em::raiz;
    return true;
  }
  bool key(json::string_t& k) override {
    // Keys inside a skipped value are not kept, so chave_ goes on naming the key whose value is
    // being skipped.
    if (pular_ == 0) chave_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    recusar(e.what());
  }

 private:
  enum class Em { inicio, raiz, tom, hotCues, hotCue, memoria, item, manuais, fim };
  enum class Tipo { nulo, logico, numero, texto };
  struct Valor {
    Tipo tipo = Tipo::nulo;
    bool logico = false;
    double numero = 0;
    json::string_t* texto = nullptr;
  };

  // A key this version does not read, in an object whose keys it reads: its value is skipped.
  bool dentroDeDesconhecido() const {
    // Consulted only when an object or list opens. An unknown key with a plain value is instead
    // ignored by valor, which finds no branch for it.
    static constexpr std::string_view RAIZ[] = {"ordem", "chave", "arquivo", "titulo", "artista", "estado",
                                                "bpm", "primeiroMs", "duracao", "tom", "hotCues", "memoria",
                                                "cuesAuto", "energia", "origem", "album", "genero", "ano",
                                                "capa", "aviso", "manuais"};
    static constexpr std::string_view TOM[] = {"nome", "tonica", "menor", "camelot", "confianca"};
    static constexpr std::string_view HOT[] = {"hot", "ms", "nome", "cor", "fimMs"};
    static constexpr std::string_view MEMORIA[] = {"ms", "nome", "fimMs"};
    const auto conhece = [&](const auto& lista) {
      return std::find(std::begin(lista), std::end(lista), chave_) != std::end(lista);
    };
    switch (em_) {
      case Em::raiz: return !conhece(RAIZ);
      case Em::tom: return !conhece(TOM);
      case Em::hotCue: return !conhece(HOT);
      case Em::item: return !conhece(MEMORIA);
      default: return false;
    }
  }

  static double numero(const Valor& v, const std::string& campo) {
    if (v.tipo != Tipo::numero) recusar(campo + " não é um número");
    return v.numero;
  }
  static int inteiro(const Valor& v, const std::string& campo) {
    const double x = numero(v, campo);
    // The bounds lie just outside int's range, so any double whose truncation fits an int passes.
    // For example, 2147483647.9 becomes 2147483647, -2147483648.5 becomes -2147483648, and
    // 2147483648 is refused.
    if (!(x > -2147483649.0 && x < 2147483648.0)) recusar(campo + " fora da faixa");
    return static_cast<int>(x);
  }
  static bool logico(const Valor& v, const std::string& campo) {
    if (v.tipo != Tipo::logico) recusar(campo + " não é verdadeiro ou falso");
    return v.logico;
  }
  static std::string texto(const Valor& v, const std::string& campo) {
    if (v.tipo != Tipo::texto) recusar(campo + " não é um texto");
    // Moves the parser's string out; each value is read once, so nothing later needs it.
    return std::move(*v.texto);
  }

  bool valor(const Valor& v) {
    if (pular_ > 0) return true;
    const std::string& c = chave_;
    switch (em_) {
      case Em::raiz:
        if (c == "ordem") f_.ordem = numero(v, c);
        else if (c == "arquivo") f_.arquivo = texto(v, c);
        else if (c == "titulo") f_.titulo = texto(v, c);
        else if (c == "artista") f_.artista = texto(v, c);
        else if (c == "estado") lerEstado(texto(v, c), f_);
        else if (c == "bpm") f_.bpm = numero(v, c);
        else if (c == "primeiroMs") f_.primeiroMs = numero(v, c);
        else if (c == "duracao") f_.duracao = numero(v, c);
        else if (c == "tom") {
          // A null tom clears any tom already in `f`; any other plain value under tom has the
          // wrong type.
          if (v.tipo != Tipo::nulo) recusar("tom não é um objeto");
          f_.tom.reset();
        } else if (c == "cuesAuto") f_.cuesAuto = logico(v, c);
        else if (c == "energia") f_.energia = inteiro(v, c);
        else if (c == "origem") f_.origem = texto(v, c);
        else if (c == "album") f_.album = texto(v, c);
        else if (c == "genero") f_.genero = texto(v, c);
        else if (c == "ano") f_.ano = inteiro(v, c);
        else if (c == "capa") f_.capa = texto(v, c);
        else if (c == "aviso") f_.aviso = texto(v, c);
        else if (c == "hotCues" || c == "memoria" || c == "manuais") recusar(c + " não é uma lista");
        return true;  // "chave" is the row's, and keys of later versions are not read
      case Em::tom:
        if (c == "nome") tom_.nome = texto(v, c), tomVistos_ |= 1;
        else if (c == "tonica") {
          tom_.tonica = inteiro(v, c);
          if (tom_.tonica < 0 || tom_.tonica > 11) recusar("tom.tonica fora da faixa 0..11");
          tomVistos_ |= 2;
        } else if (c == "menor") tom_.menor = logico(v, c), tomVistos_ |= 4;
        else if (c == "camelot") tom_.camelot = texto(v, c), tomVistos_ |= 8;
        else if (c == "confianca") tom_.confianca = numero(v, c), tomVistos_ |= 16;
        return true;
      case Em::hotCue:
        if (c == "hot") {
          hot_.hot = inteiro(v, c);
          if (hot_.hot < 1 || hot_.hot > 8) recusar("hot cue fora de 1..8");
          temHot_ = true;
        } else if (c == "ms") hot_.ms = numero(v, c), temMs_ = true;
        else if (c == "nome") hot_.nome = texto(v, c);
        else if (c == "cor") {
          const int cor = inteiro(v, c);
          // Checked after inteiro, so a colour is a whole 24-bit value; 16777216 (0x1000000) is
          // refused.
          if (cor < 0 || cor > 0xFFFFFF) recusar("cor fora de 0..0xFFFFFF");
          hot_.cor = static_cast<std::uint32_t>(cor);
        } else if (c == "fimMs") hot_.fimMs = numero(v, c);
        return true;
      case Em::item:
        if (c == "ms") memo_.ms = numero(v, c), temMs_ = true;
        else if (c == "nome") memo_.nome = texto(v, c);
        else if (c == "fimMs") memo_.fimMs = numero(v, c);
        return true;
      case Em::manuais: {
        // A non-text entry refuses the row. An unknown name sets no flag and is not refused, and a
        // repeated name does no harm since the flags are ORed.
        const std::string nome = texto(v, "manuais");
        f_.manuais.bpm |= nome == "bpm";
        f_.manuais.grade |= nome == "grade";
        f_.manuais.tom |= nome == "tom";
        f_.manuais.etiquetas |= nome == "etiquetas";
        return true;
      }
      // A plain value before any object means the text is a bare scalar, not a record.
      case Em::inicio: recusar("dados sem campos");
      default: recusar("valor fora do lugar");
    }
  }

  Faixa& f_;
  Em em_ = Em::inicio;
  std::string chave_;
  int pular_ = 0;  // depth inside a skipped value
  Tom tom_;
  unsigned tomVistos_ = 0;
  HotCue hot_;
  CueDeMemoria memo_;
  bool temHot_ = false, temMs_ = false;
};

}  // namespace

void lerDados(const std::string& texto, Faixa& f) {
  LeitorDeDados leitor(f);
  // Parse errors arrive in parse_error and leave as std::runtime_error; fields read before the
  // error stay written in `f`.
  json::sax_parse(texto, &leitor);
  if (!leitor.completo()) recusar("dados sem campos");
}

}  // namespace k7
