#pragma once
// The controller's action table: every action id a MIDI map or the keyboard names, and what it
// does to the decks, their CDJ panels, the DJM and the collection's selection. Jog state and its
// release timers live here, one set per deck. No Qt: the table is tested on the virtual clock.
// UI thread only.

#include <array>
#include <functional>
#include <memory>

#include "base/laco.h"
#include "dj/colecao/biblioteca.h"
#include "dj/controladora/controladora.h"
#include "engine/deck.h"
#include "escola/djm900/djm900.h"
#include "escola/nxs2/nxs2.h"

namespace k7 {

struct AlvosDasAcoes {
  std::array<Deck*, 2> decks{};  // deck 1 is A, deck 2 is B
  std::array<NXS2*, 2> cdjs{};
  DJM900* djm = nullptr;
  Biblioteca* bib = nullptr;
  Laco* laco = nullptr;
  // The browser's selection (an index of the collection's list) and its repaint.
  std::function<int&()> selecionada;
  std::function<void()> pintarLista;
  // Moves the selection by rows as the browser shows them (sorted, searched, a playlist); without
  // it the selection moves through the collection's own order.
  std::function<void(int passo)> navegar;
  std::function<void(int deck, Biblioteca::Ref)> carregar;
};

// Fills `tabela` with every action. The table keeps references to the targets, which must
// outlive it.
void montarAcoes(TabelaDeAcoes& tabela, AlvosDasAcoes alvos);

}  // namespace k7
