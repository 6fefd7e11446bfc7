#include "base/emissor.h"

#include <algorithm>
#include <array>

namespace k7 {

Inscricao Emissor::guardar(std::string_view nome, std::shared_ptr<Ouvinte> o) {
  Inscricao insc(o->ativo);
  auto it = ouvintes_.find(nome);
  if (it == ouvintes_.end()) it = ouvintes_.emplace(std::string(nome), std::vector<std::shared_ptr<Ouvinte>>{}).first;
  auto& lista = it->second;
  std::erase_if(lista, [](const auto& x) { return !*x->ativo; });
  lista.push_back(std::move(o));
  return insc;
}

void Emissor::entregar(std::string_view nome, std::optional<std::type_index> tipo, const void* p) const {
  auto it = ouvintes_.find(nome);
  if (it == ouvintes_.end()) return;
  // A snapshot: listeners added during delivery wait for the next emission, and ones
  // cancelled during delivery are skipped. The usual handful of listeners is copied on the
  // stack, so an event fired for every controller message costs no allocation.
  const auto chamar = [&](const std::shared_ptr<Ouvinte>* copia, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto& o = copia[i];
      if (!*o->ativo) continue;
      if (o->tipo && o->tipo != tipo)
        throw std::logic_error("evento \"" + std::string(nome) + "\" emitido com um tipo diferente do esperado");
      o->fn(p);
    }
  };
  const auto& lista = it->second;
  constexpr std::size_t NA_PILHA = 8;
  if (lista.size() <= NA_PILHA) {
    std::array<std::shared_ptr<Ouvinte>, NA_PILHA> copia;
    std::copy(lista.begin(), lista.end(), copia.begin());
    chamar(copia.data(), lista.size());
  } else {
    const auto copia = lista;
    chamar(copia.data(), copia.size());
  }
}

int Emissor::ouvintes(std::string_view nome) const {
  auto it = ouvintes_.find(nome);
  if (it == ouvintes_.end()) return 0;
  return static_cast<int>(std::count_if(it->second.begin(), it->second.end(), [](const auto& o) { return *o->ativo; }));
}

}  // namespace k7
