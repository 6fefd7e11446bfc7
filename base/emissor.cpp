#include "base/emissor.h"

#include <algorithm>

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
  // cancelled during delivery are skipped.
  const auto copia = it->second;
  for (const auto& o : copia) {
    if (!*o->ativo) continue;
    if (o->tipo && o->tipo != tipo)
      throw std::logic_error("evento \"" + std::string(nome) + "\" emitido com um tipo diferente do esperado");
    o->fn(p);
  }
}

int Emissor::ouvintes(std::string_view nome) const {
  auto it = ouvintes_.find(nome);
  if (it == ouvintes_.end()) return 0;
  return static_cast<int>(std::count_if(it->second.begin(), it->second.end(), [](const auto& o) { return *o->ativo; }));
}

}  // namespace k7
