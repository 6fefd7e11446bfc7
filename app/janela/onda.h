#pragma once
// The waveform strip above the booth: the deck's coloured detail waveform scrolling under a fixed
// playhead (8 s across), its beat grid and hot cues, and below it the whole track's overview.
//
// The strip keeps its picture between frames and draws it again only when something it shows
// changed (the playhead, the cues, the tempo, the record, the size); the waveform columns are
// written straight into the picture's scanlines, so a moving strip costs a fraction of a
// millisecond.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "analysis/registros.h"
#include "dj/faixa.h"
#include "engine/deck.h"

namespace k7 {

// What one strip shows, read from a deck.
struct DadosOnda {
  bool temFaixa = false;
  const Faixa* faixa = nullptr;  // the deck's record (none for a track without one)
  const Ondas* ondas = nullptr;  // the record's whole waveforms, colour detail included
  double seg = 0;                // playhead, seconds
  double duracao = 0;            // seconds
  double sr = Contexto::TAXA;
  double bpm = 0;  // the deck's heard tempo, for the label
  std::array<std::optional<double>, Deck::HOT_CUES> hotCues;  // frames
  // Read from the record, which changes in place (analysis, edits): the grid and the label.
  double bpmFaixa = 0, primeiroMs = 0;
  std::size_t pontos = 0;  // colour detail points held
  std::string rotulo;

  bool operator==(const DadosOnda&) const = default;
};

DadosOnda dadosDoDeck(const Deck& d, const std::optional<Ondas>& ondas);

// The label's picture, kept while its text, colour and pixel ratio stay: laying the text out
// every frame cost more than the rest of the strip.
struct RotuloDaOnda {
  std::string texto;
  QColor cor;
  double dpr = 0;
  QImage im;  // premultiplied, the text's baseline at 14 × dpr
};

// Draws the strip into `alvo` (its size in device pixels) for a display of pixel ratio `dpr`;
// with `rotulo`, the label comes from (and refreshes) that picture.
void desenharOnda(QImage& alvo, const DadosOnda& d, const QColor& cor, double dpr, RotuloDaOnda* rotulo = nullptr);

class FaixaOnda : public QWidget {
  Q_OBJECT
 public:
  // The deck must outlive the strip; `ondas` is where the session keeps its record's waveforms.
  FaixaOnda(const Deck& deck, const std::optional<Ondas>& ondas, QColor cor, QWidget* pai = nullptr);

  // The frame loop's call: redraws the picture when what it shows changed, then repaints.
  // Returns whether it redrew.
  bool desenhar();
  const QImage& imagem() const { return imagem_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const Deck& deck_;
  const std::optional<Ondas>& ondas_;
  QColor cor_;
  static constexpr int RAIO = 6;
  QImage imagem_;
  QImage moldura_;  // the corners and the border, transparent inside
  RotuloDaOnda rotulo_;
  DadosOnda ultimo_;
  bool desenhado_ = false;
};

}  // namespace k7
