#pragma once
// Which thread may run what, checked where it matters: K7_SO_UI() at the entry of code that only
// the UI thread may run (the decks' commands, the collection, the graph's edits), K7_SO_AUDIO()
// in code that only the audio thread may run (rendering). Checks are compiled in when
// K7_CHECAR_THREADS is defined (debug and test builds) and cost nothing otherwise.
//
// The audio thread is whichever thread renders: the device callback, the null device's thread,
// or the caller of an offline render, which marks itself for the render's duration
// (EmRenderizacao). The UI thread is the first thread that runs UI-only code, unless the program
// names it first (marcarThreadDaUi at start-up).

namespace k7 {

void marcarThreadDaUi();
bool naThreadDeAudio();

// Marks the calling thread as the audio thread while it lives; nests. Without the checks it
// compiles to nothing, so the release audio callback carries none of it.
class EmRenderizacao {
 public:
#ifdef K7_CHECAR_THREADS
  EmRenderizacao();
  ~EmRenderizacao();
#else
  EmRenderizacao() = default;
#endif
  EmRenderizacao(const EmRenderizacao&) = delete;
  EmRenderizacao& operator=(const EmRenderizacao&) = delete;

 private:
  bool antes_ = false;
};

namespace threads_interno {
[[noreturn]] void violacao(const char* regra, const char* arquivo, int linha);
bool naThreadDaUi();
}  // namespace threads_interno

}  // namespace k7

#ifdef K7_CHECAR_THREADS
#define K7_SO_UI()                                                                         \
  do {                                                                                     \
    if (!::k7::threads_interno::naThreadDaUi())                                            \
      ::k7::threads_interno::violacao("código da thread da interface", __FILE__, __LINE__); \
  } while (0)
#define K7_SO_AUDIO()                                                                  \
  do {                                                                                 \
    if (!::k7::naThreadDeAudio())                                                      \
      ::k7::threads_interno::violacao("código da thread de áudio", __FILE__, __LINE__); \
  } while (0)
#else
#define K7_SO_UI() \
  do {             \
  } while (0)
#define K7_SO_AUDIO() \
  do {                \
  } while (0)
#endif
