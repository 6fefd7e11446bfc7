#include "audio/processador.h"

#include <algorithm>

namespace k7 {

ProcessadorRender::ProcessadorRender(std::unique_ptr<ProcessadorBase> p, const std::vector<int>& canaisPorSaida)
    : NoRender(0, static_cast<int>(canaisPorSaida.size())), processador_(std::move(p)) {
  if (!processador_) throw std::invalid_argument("processador ausente");
  ponteiros_.resize(canaisPorSaida.size());
  for (std::size_t o = 0; o < canaisPorSaida.size(); ++o) {
    int n = canaisPorSaida[o];
    if (n < 1 || n > MAX_CANAIS) throw std::invalid_argument("saída de processador com 1 a 8 canais");
    saidas[o]->usarProprio(n);
    for (int c = 0; c < n; ++c) ponteiros_[o].push_back(saidas[o]->armazenamento[c]);
  }
  for (auto& p : ponteiros_) visoes_.emplace_back(p.data(), p.size());
}

void ProcessadorRender::processar(const InfoQuantum& q) {
  processador_->tempo_ = q.tempo;
  processador_->quadro_ = q.quadro;
  for (std::size_t o = 0; o < saidas.size(); ++o) {
    saidas[o]->usarProprio(static_cast<int>(ponteiros_[o].size()));
    saidas[o]->silencio = false;
  }
  processador_->process(visoes_, QUANTUM);
  // An output the processor filled with zeros (a stopped deck) is marked silent, so the nodes
  // after it sleep as they do behind any silent source instead of filtering zeros all night.
  for (std::size_t o = 0; o < saidas.size(); ++o) {
    const auto& canais = ponteiros_[o];
    const bool zeros = std::all_of(canais.begin(), canais.end(), [](const float* c) {
      return std::all_of(c, c + QUANTUM, [](float v) { return v == 0.0f; });
    });
    if (zeros) saidas[o]->silenciar(static_cast<int>(canais.size()));
  }
}

}  // namespace k7
