#pragma once
// Lets a test put a deck straight into a state (a playhead, a loop, a report just read) that no
// quick sequence of operations reaches. Tests only: the program changes a deck through its
// operations, which send what the state says to the processor.

#include "engine/deck.h"

namespace k7 {

struct DeckTestAccess {
  static DeckState& state(Deck& d) { return d.s_; }
  static void emit(Deck& d, DeckEvent e) { d.emit(e); }
};

namespace teste {
inline DeckState& estado(Deck& d) {
  return DeckTestAccess::state(d);
}
// The event the deck's own operations would send after a change made through estado().
inline void avisar(Deck& d, DeckEvent e) {
  DeckTestAccess::emit(d, e);
}
}  // namespace teste

}  // namespace k7
